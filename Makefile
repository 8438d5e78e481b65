# TILVER app: `make run` serves the interface, `make test` runs every suite.
.PHONY: run deps test lint test-unit test-navigateur test-hote bench empreinte

PORT ?= 8080

run: deps
	PORT=$(PORT) node outils/serveur.js

deps:
	@bash outils/installer.sh

test: deps
	@$(MAKE) --no-print-directory lint test-unit test-navigateur test-hote

# The offline cache's name follows the shell's files: written again after any change to them.
empreinte:
	node outils/empreinte.js

lint:
	npx eslint app-tilve test outils bench eslint.config.js playwright.config.js

test-unit:
	TZ=Europe/Paris node --test --test-reporter=spec test/unit/

test-navigateur:
	npx playwright test

test-hote:
	@if [ -f host/CMakeLists.txt ]; then \
		cmake -S host -B host/build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
		cmake --build host/build -j$$(nproc) && \
		ctest --test-dir host/build --output-on-failure; \
	else echo "Pas d'hôte de bureau à construire."; fi

bench: deps
	node bench/lancer.js

# The desktop host in the person's own folders (~/.local): executable, desktop entry, icons.
.PHONY: install-host
install-host:
	cmake -S host -B host/build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
	cmake --build host/build -j$$(nproc) --target tilver tilver-lanceur icones && \
	cmake --install host/build --prefix "$$HOME/.local" --strip
