// The keyboard alone: one tab stop per group moved by the arrows, the focus kept after
// in-place actions, the undo within reach, and colours a ring and an edge can be seen in.
import { test, expect, sansPasses } from './outils.js';
import { ouvrirMessages, relier } from './relier.js';
import { demarrerSite } from '../site/site.js';
import { instant } from '../site/donnees.js';

const contenu = (page) => page.locator('[data-contenu]');
const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');
const surPage = (page) => page.evaluate(() => !document.activeElement || document.activeElement === document.body);

// Keyboard use: focus the element, then press.
async function presser(locator, touche = 'Enter') {
  await locator.focus();
  await locator.press(touche);
}

async function accentEtFonds(page, selecteurs) {
  return page.evaluate((sel) => sel.map((s) => getComputedStyle(document.querySelector(s)).backgroundColor), selecteurs);
}

test.describe('groupes au clavier', () => {
  const groupes = [
    {
      nom: 'filtres des messages (onglets : Entrée choisit)',
      ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site),
      groupe: (page) => contenu(page).getByRole('tablist', { name: 'Filtrer les messages' }),
      role: 'tab', etat: 'aria-selected', choisi: 'À traiter', suivant: 'Pour moi', dernier: 'Géré',
    },
    {
      nom: 'formes de l’espace (onglets : Entrée choisit)',
      ouvrir: async ({ page }) => {
        await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=tableau');
        await contenu(page).locator('.vues .ligne').first().waitFor();
      },
      groupe: (page) => contenu(page).getByRole('tablist', { name: "Forme de l'espace" }),
      role: 'tab', etat: 'aria-selected', choisi: 'Tableau de bord', suivant: 'Carte mentale', dernier: 'Page',
    },
    {
      nom: 'priorité d’une tâche (radios : la flèche choisit)',
      ouvrir: async ({ page }) => {
        await page.goto('/?demo&espace=atelier&feuille=ajout');
        await feuille(page).locator('[data-ajout="tache"]').click();
      },
      groupe: (page) => feuille(page).getByRole('radiogroup', { name: 'Priorité' }),
      role: 'radio', etat: 'aria-checked', choisi: 'Moyenne', suivant: 'Basse', dernier: 'Basse', suit: true,
    },
  ];
  for (const g of groupes) {
    test(g.nom, async ({ page, appli, site }) => {
      await g.ouvrir({ page, appli, site });
      const item = (nom) => g.groupe(page).getByRole(g.role, { name: nom });
      await expect(item(g.choisi)).toHaveAttribute(g.etat, 'true');
      // one tab stop, on the chosen item
      await expect(g.groupe(page).locator(`[role="${g.role}"][tabindex="0"]`)).toHaveCount(1);
      await expect(item(g.choisi)).toHaveAttribute('tabindex', '0');
      await presser(item(g.choisi), 'ArrowRight');
      await expect(item(g.suivant)).toBeFocused();
      await expect(item(g.suivant)).toHaveAttribute('tabindex', '0');
      await expect(item(g.choisi)).toHaveAttribute('tabindex', '-1');
      await expect(item(g.suivant)).toHaveAttribute(g.etat, g.suit ? 'true' : 'false');
      if (!g.suit) await page.keyboard.press('Enter');
      // the screen may be drawn again: the focus stays on the chosen item, never on the page
      await expect(item(g.suivant)).toHaveAttribute(g.etat, 'true');
      await expect(item(g.suivant)).toBeFocused();
      await page.keyboard.press('End');
      await expect(item(g.dernier)).toBeFocused();
      await page.keyboard.press('Home');
      await expect(g.groupe(page).getByRole(g.role).first()).toBeFocused();
      await page.keyboard.press('ArrowLeft');
      await expect(item(g.dernier)).toBeFocused();
    });
  }

  test('le choix d’un formulaire se voit, par défaut et après un clic', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&feuille=ajout');
    await feuille(page).locator('[data-ajout="argent"]').click();
    const sens = feuille(page).getByRole('radiogroup', { name: 'Sens' });
    const [choisi, autre, accent] = await (async () => {
      await expect(sens.getByRole('radio', { name: 'Dépense' })).toHaveAttribute('aria-checked', 'true');
      const fonds = await accentEtFonds(page, ['[role="radio"][aria-checked="true"]', '[role="radio"][aria-checked="false"]']);
      const a = await page.evaluate(() => {
        const n = document.createElement('i');
        n.style.setProperty('color', 'var(--accent)');
        document.body.append(n);
        const c = getComputedStyle(n).color;
        n.remove();
        return c;
      });
      return [...fonds, a];
    })();
    expect(choisi).toBe(accent);
    expect(autre).not.toBe(accent);
    await sens.getByRole('radio', { name: 'Recette' }).click();
    await expect(sens.getByRole('radio', { name: 'Recette' })).toHaveAttribute('aria-checked', 'true');
    await expect(sens.getByRole('radio', { name: 'Recette' })).toHaveCSS('background-color', accent);
    await expect(sens.getByRole('radio', { name: 'Dépense' })).not.toHaveCSS('background-color', accent);
  });
});

// The home in blocks, its reads kept (in idle time), then drawn offline to its end.
async function accueilHorsLigne(page, appli, site) {
  await relier(page, appli, site, { disposition: 'blocs' });
  await expect(contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' })).toBeVisible();
  const gardees = () => page.evaluate(async () => (await window.__tilve.S.cles('kv'))
    .filter((k) => /^cache:.*:(aujourdhui|agenda|messages)/.test(String(k))).length);
  await expect.poll(gardees).toBe(3);
  await page.context().setOffline(true);
  await page.evaluate(() => window.__tilve.redessiner());
}

test.describe('le focus ne tombe jamais sur la page', () => {
  const cas = [
    {
      nom: 'archiver depuis la feuille d’un message : la ligne suivante',
      ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site),
      faire: async (page) => {
        await contenu(page).locator('.msg[data-id="1"]').click({ button: 'right' });
        await presser(feuille(page).getByRole('button', { name: 'Archiver' }));
        await expect(contenu(page).locator('.msg[data-id="1"]')).toHaveCount(0);
      },
      attendu: (page) => contenu(page).locator('.msg[data-id]').first(),
      ensuite: async (page) => {
        await expect(contenu(page).locator('.liste-messages')).not.toHaveAttribute('aria-live');
        await expect(contenu(page).getByRole('status')).toHaveText(/^\d+ messages?$/);
      },
    },
    {
      nom: 'changer la priorité depuis la feuille d’un message : sa ligne',
      ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site),
      faire: async (page) => {
        await contenu(page).locator('.msg[data-id="2"]').click({ button: 'right' });
        await presser(feuille(page).getByRole('button', { name: 'Changer la priorité' }));
        await expect(feuille(page).getByRole('heading', { name: 'Priorité' })).toBeVisible();
        await presser(feuille(page).locator('.liste-actions .ligne').first());
      },
      attendu: (page) => contenu(page).locator('.msg[data-id="2"]'),
    },
    {
      nom: '« Géré » à 1280 px : la ligne à sa place',
      largeur: 1280,
      ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site),
      faire: async (page) => {
        const ouvert = await contenu(page).locator('.colonne-liste .msg[aria-current="true"]').getAttribute('data-id');
        await presser(contenu(page).locator('.colonne-detail .action-rapide', { hasText: 'Géré' }));
        await expect(contenu(page).locator(`.colonne-liste .msg[data-id="${ouvert}"]`)).toHaveCount(0);
      },
      attendu: (page) => contenu(page).locator('.colonne-liste .msg[data-id]').first(),
    },
    {
      nom: 'la priorité depuis le détail : le bouton Priorité',
      ouvrir: ({ page }) => page.goto('/?demo&espace=atelier&ecran=message&p.id=101'),
      faire: async (page) => {
        await presser(contenu(page).locator('.action-rapide', { hasText: 'Priorité' }));
        await expect(feuille(page).getByRole('heading', { name: 'Priorité' })).toBeVisible();
        await presser(feuille(page).locator('.liste-actions .ligne').first());
        await expect(toast(page)).toContainText('Priorité changée.');
      },
      attendu: (page) => contenu(page).locator('.action-rapide', { hasText: 'Priorité' }),
    },
    {
      nom: 'monter et descendre un bloc : le bloc déplacé',
      ouvrir: ({ page }) => page.goto('/?demo&espace=atelier&disposition=blocs'),
      faire: async (page) => {
        await presser(contenu(page).getByRole('button', { name: "Changer l'ordre des blocs" }).first());
        await expect(contenu(page).getByRole('button', { name: 'Descendre « Messages »' })).toBeFocused();
        await page.keyboard.press('Enter');
      },
      attendu: (page) => contenu(page).getByRole('button', { name: 'Descendre « Messages »' }),
      ensuite: async (page) => {
        await expect(contenu(page).locator('section.bloc h2').nth(1)).toHaveText('Messages');
        // at the bottom the other way takes the focus
        const blocs = await contenu(page).locator('section.bloc').count();
        for (let i = 2; i < blocs; i += 1) await page.keyboard.press('Enter');
        await expect(contenu(page).getByRole('button', { name: 'Monter « Messages »' })).toBeFocused();
      },
    },
    ...[390, 1280].map((largeur) => ({
      nom: `« Envoyer la réponse » à ${largeur} px : le bouton d’envoi du détail redessiné`,
      largeur,
      ouvrir: ({ page }) => page.goto(largeur < 1024 ? '/?demo&espace=atelier&ecran=message&p.id=101' : '/?demo&espace=atelier&ecran=messages&p.id=101'),
      faire: async (page) => {
        await contenu(page).locator('.reponse textarea').fill('Je passe demain matin.');
        await presser(contenu(page).getByRole('button', { name: 'Envoyer la réponse' }));
        await expect(toast(page)).toContainText("Exemple : rien n'est envoyé.");
        await expect(contenu(page).locator('.fil-personne .bulle.moi').last()).toHaveText('Je passe demain matin.');
      },
      attendu: (page) => contenu(page).getByRole('button', { name: 'Envoyer la réponse' }),
    })),
    ...[[390, '[data-barre] [data-plus]'], [1280, '[data-nav-bureau] .nav-bas .nav-partie:has-text("Ajouter")']].map(([largeur, ouvreur]) => ({
      nom: `« Ajouter la tâche » à ${largeur} px : le bouton qui a ouvert la feuille, redessiné`,
      largeur,
      ouvrir: ({ page }) => page.goto('/?demo&espace=atelier'),
      faire: async (page) => {
        await expect(contenu(page).locator('.salut .date')).toContainText('à traiter');
        await presser(page.locator(ouvreur));
        await feuille(page).locator('[data-ajout="tache"]').click();
        await feuille(page).getByRole('textbox', { name: 'Titre' }).fill('Rappeler le client');
        await presser(feuille(page).getByRole('button', { name: 'Ajouter la tâche' }));
        await expect(feuille(page)).toBeHidden();
        await expect(toast(page)).toContainText('Exemple : ');
      },
      attendu: (page) => page.locator(ouvreur),
    })),
    // The list drawn again may hold a message arrived meanwhile, above: the next row still takes the place.
    ...[
      ['la ligne qui prend sa place dans la liste', false],
      ['un message arrivé en tête entre-temps, la suivante et non la précédente', true],
    ].map(([quoi, arrivee]) => ({
      nom: `« Géré » dans le détail à 390 px : ${quoi}`,
      largeur: 390,
      ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site),
      faire: async (page, site) => {
        await presser(contenu(page).locator('.msg[data-id="2"]'));
        if (arrivee) site.donnees.messages.push({ ...site.donnees.messages[0], id: 9, objet: 'Arrivé entre-temps', recu_le: instant(0, '09:30') });
        await presser(contenu(page).locator('.action-rapide', { hasText: 'Géré' }));
        await expect(contenu(page).locator('.liste-messages .msg[data-id="2"]')).toHaveCount(0);
        if (arrivee) await expect(contenu(page).locator('.liste-messages .msg[data-id]').first()).toHaveAttribute('data-id', '9');
      },
      attendu: (page) => contenu(page).locator('.liste-messages .msg[data-id="3"]'),
    })),
    // Three spaces: the middle one's place goes to the next, the last one's to the previous.
    ...[
      ['la première : la suivante', 'Atelier Test', 'Jardin Test'],
      ['celle du milieu : la suivante, non la précédente', 'Jardin Test', 'Verger Test'],
      ['la dernière : la précédente', 'Verger Test', 'Jardin Test'],
    ].map(([quoi, retiree, attendue]) => ({
      nom: `retirer un espace dans les réglages, ${quoi}`,
      ouvrir: async ({ page, appli, site, autres }) => {
        const jardin = await demarrerSite({ nom: 'Jardin Test' });
        const verger = await demarrerSite({ nom: 'Verger Test' });
        autres.push(jardin, verger);
        await relier(page, appli, site);
        await page.evaluate(async (fiches) => {
          const A = window.__tilve;
          for (const [i, f] of fiches.entries()) {
            await A.S.ecrire('espaces', { id: f.origine, site: f.origine, admin: f.gestion, nom: f.nom, couleur: '#4A7A2C', ajoute: Date.now() + 1 + i, jeton: await A.S.chiffrer(f.jeton) });
          }
        }, [['Jardin Test', jardin], ['Verger Test', verger]].map(([nom, s]) => ({ nom, origine: s.origine, gestion: s.gestion, jeton: s.jeton })));
        await page.reload();
        await page.waitForFunction(() => window.__tilve?.espaces?.length === 3 && window.__tilve.etatCourant);
        await page.evaluate(() => window.__tilve.aller('reglages'));
      },
      faire: async (page) => {
        await presser(contenu(page).getByRole('button', { name: `Retirer ${retiree} de cet appareil` }));
        await presser(feuille(page).getByRole('button', { name: 'Retirer de cet appareil' }));
        await expect(toast(page)).toContainText('Espace retiré de cet appareil.');
        await expect(contenu(page).getByRole('button', { name: `Retirer ${retiree} de cet appareil` })).toHaveCount(0);
      },
      attendu: (page) => contenu(page).getByRole('button', { name: `Retirer ${attendue} de cet appareil` }),
    })),
    // Three notes: the middle one's place goes to the next, the last one's to the previous, the only one's to the title.
    ...[
      ['celle du milieu : la suivante, non la précédente', 3, 1, 2],
      ['la dernière : la précédente', 3, 2, 1],
      ['la seule : le titre de l’écran', 1, 0, null],
    ].map(([quoi, nombre, retiree, attendue]) => {
      let ids = [];
      return {
        nom: `retirer une note vocale, ${quoi}`,
        ouvrir: async ({ page, appli, site }) => {
          await relier(page, appli, site);
          await page.evaluate(async (n) => {
            for (const k of ['a', 'b', 'c'].slice(0, n)) await window.__tilve.S.ecrire('kv', 'pas une note', `vocal:${k}`);
            return window.__tilve.aller('vocales');
          }, nombre);
          await expect(contenu(page).locator('.ligne-vocal')).toHaveCount(nombre);
          ids = await contenu(page).locator('.ligne-vocal').evaluateAll((l) => l.map((n) => n.dataset.id));
        },
        faire: async (page) => {
          await presser(contenu(page).locator(`.ligne-vocal[data-id="${ids[retiree]}"]`).getByRole('button', { name: 'Retirer' }));
          await presser(feuille(page).getByRole('button', { name: "Retirer de l'app" }));
          await expect(toast(page)).toContainText("Note retirée de l'app.");
          await expect(contenu(page).locator('.ligne-vocal')).toHaveCount(nombre - 1);
        },
        attendu: (page) => (attendue === null ? contenu(page).getByRole('heading', { level: 1, name: 'Notes vocales' })
          : contenu(page).locator(`.ligne-vocal[data-id="${ids[attendue]}"]`).getByRole('button', { name: 'Retirer' })),
      };
    }),
    ...[
      ['la ligne suivante', 2, (page) => feuille(page).locator('.ligne-file').nth(1).getByRole('button', { name: 'Retirer' })],
      ['la précédente pour la dernière', 3, (page) => feuille(page).locator('.ligne-file').nth(1).getByRole('button', { name: 'Retirer' })],
      ['le titre de la feuille pour la seule', 1, (page) => feuille(page).getByRole('heading', { name: "En attente d'envoi" })],
    ].map(([quoi, rang, attendu]) => ({
      nom: `« Retirer » dans « En attente d’envoi » : ${quoi}`,
      fileTenue: true,
      ouvrir: async ({ page, appli, site }) => {
        await relier(page, appli, site, { disposition: 'blocs' });
        await page.evaluate(async (n) => {
          const F = await import('./js/file.js');
          for (const id of [1, 2, 3].slice(0, n === 1 ? 1 : 3)) await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id, fait: true }, `Cocher : ${id}`);
          return window.__tilve.redessiner();
        }, rang);
        await presser(contenu(page).locator('[data-file]'));
      },
      faire: async (page) => {
        const lignes = feuille(page).locator('.ligne-file');
        const avant = rang === 1 ? 1 : 3;
        await expect(lignes).toHaveCount(avant);
        await presser(lignes.nth(rang - 1).getByRole('button', { name: 'Retirer' }));
        await expect(lignes).toHaveCount(avant - 1);
      },
      attendu,
    })),
    {
      nom: 'fermer « En attente d’envoi » : le bandeau qui l’a ouverte, redessiné ; sans lui, le titre de l’écran',
      fileTenue: true,
      ouvrir: async ({ page, appli, site }) => {
        await relier(page, appli, site, { disposition: 'blocs' });
        await page.evaluate(async () => {
          const F = await import('./js/file.js');
          for (const id of [1, 2]) await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id, fait: true }, `Cocher : ${id}`);
          return window.__tilve.redessiner();
        });
        await presser(contenu(page).locator('[data-file]'));
      },
      faire: async (page) => {
        await presser(feuille(page).getByRole('button', { name: 'Fermer' }));
        await expect(feuille(page)).toBeHidden();
      },
      attendu: (page) => contenu(page).locator('[data-file]'),
      ensuite: async (page) => {
        await page.keyboard.press('Enter');
        await expect(feuille(page).getByRole('heading', { name: "En attente d'envoi" })).toBeVisible();
        const lignes = feuille(page).locator('.ligne-file');
        for (const reste of [1, 0]) {
          await presser(lignes.first().getByRole('button', { name: 'Retirer' }));
          await expect(lignes).toHaveCount(reste);
        }
        await expect(feuille(page)).toContainText("Plus rien n'attend : tout est parti.");
        await presser(feuille(page).getByRole('button', { name: 'Fermer' }));
        await expect(contenu(page).locator('[data-file]')).toHaveCount(0);
        await expect(contenu(page).getByRole('heading', { level: 1 })).toBeFocused();
      },
    },
    {
      nom: 'cocher une tâche sans réseau à la barre d’espace : la case, comme en ligne',
      ouvrir: ({ page, appli, site }) => accueilHorsLigne(page, appli, site),
      faire: async (page) => {
        await presser(contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' }), 'Space');
        // drawn again around the queued tick
        await expect(contenu(page).locator('[data-file]')).toHaveText('1 tâche cochée attend le réseau');
      },
      attendu: (page) => contenu(page).getByRole('checkbox', { name: 'Rouvrir « Commander le carrelage »' }),
    },
    {
      nom: '« Autre chose » : la première tuile',
      ouvrir: async ({ page }) => {
        await page.goto('/?demo&espace=atelier&feuille=ajout');
        await feuille(page).locator('[data-ajout="tache"]').click();
      },
      faire: (page) => presser(feuille(page).getByRole('button', { name: 'Autre chose' })),
      attendu: (page) => feuille(page).locator('button.ajout').first(),
    },
  ];
  const essayer = (c) => test(c.nom, async ({ page, appli, site }) => {
    if (c.largeur) await page.setViewportSize({ width: c.largeur, height: 800 });
    if (c.fileTenue) await sansPasses(page);
    const autres = [];
    try {
      await c.ouvrir({ page, appli, site, autres });
      await c.faire(page, site);
      await expect(c.attendu(page)).toBeFocused();
      expect(await surPage(page)).toBe(false);
      await c.ensuite?.(page);
    } finally {
      for (const autre of autres) await autre.fermer();
    }
  });
  for (const c of cas.filter((x) => !x.fileTenue)) essayer(c);
  // The queue's lines stay until the test removes them: no notification pass sends them meanwhile
  // (the worker would serve the passes' real module past the route).
  test.describe('la file tenue', () => {
    test.use({ serviceWorkers: 'block' });
    for (const c of cas.filter((x) => x.fileTenue)) essayer(c);
  });
});

test('deux tâches cochées sans réseau coup sur coup : la barre d’espace reste sur la seconde', async ({ page, appli, site }) => {
  await accueilHorsLigne(page, appli, site);
  const cases = contenu(page).locator('.case-tache');
  const premiere = cases.and(page.locator('[data-tache="71"]'));
  const seconde = cases.and(page.locator('[data-tache="72"]'));
  await presser(premiere, 'Space');
  await expect(contenu(page).locator('[data-file]')).toHaveText('1 tâche cochée attend le réseau');
  await presser(seconde, 'Space');
  await expect(contenu(page).locator('[data-file]')).toHaveText('2 tâches cochées attendent le réseau');
  await expect(seconde).toBeFocused();
  await page.keyboard.press('Space');
  await expect(seconde).toHaveAttribute('aria-checked', 'false');
  await expect(premiere).toHaveAttribute('aria-checked', 'true');
  await expect(seconde).toBeFocused();
});

test.describe('le réseau revenu redessine l’écran sans prendre le focus', () => {
  const cas = [
    { nom: 'une ligne de la liste des messages', ouvrir: ({ page, appli, site }) => ouvrirMessages(page, appli, site), ligne: '.msg[data-id="2"]' },
    { nom: 'une case de l’accueil', ouvrir: ({ page, appli, site }) => relier(page, appli, site, { disposition: 'blocs' }), ligne: '.case-tache[data-tache="72"]' },
  ];
  for (const c of cas) {
    test(c.nom, async ({ page, appli, site }) => {
      await c.ouvrir({ page, appli, site });
      const ligne = contenu(page).locator(c.ligne);
      await ligne.focus();
      // drawn anew for real: the focus ends on the row that replaced the one kept aside here
      await ligne.evaluate((n) => { window.__ancienne = n; });
      await page.evaluate(() => dispatchEvent(new Event('online')));
      await expect.poll(() => page.evaluate((sel) => {
        const a = document.activeElement;
        return a.matches(`[data-contenu] ${sel}`) ? (a === window.__ancienne ? 'la même' : 'sa remplaçante') : a.outerHTML.slice(0, 60);
      }, c.ligne)).toBe('sa remplaçante');
    });
  }
});

// The list read again after an action of a row's sheet arrives once the heading has stood in for
// the row: the row, or the one now in its place, takes the focus all the same.
test('une liste lente après une action de la feuille d’un message : la ligne reprend le focus au titre', async ({ page, appli, site }) => {
  await ouvrirMessages(page, appli, site);
  const cas = [
    { id: '2', faire: async () => {
      await presser(feuille(page).getByRole('button', { name: 'Changer la priorité' }));
      await presser(feuille(page).locator('.liste-actions .ligne').first());
    }, attendu: () => contenu(page).locator('.msg[data-id="2"]') },
    { id: '1', faire: () => presser(feuille(page).getByRole('button', { name: 'Archiver' })), attendu: () => contenu(page).locator('.msg[data-id]').first() },
  ];
  for (const c of cas) {
    let liberer = null;
    site.regler('messages', { delai: new Promise((ok) => { liberer = ok; }) });
    await contenu(page).locator(`.msg[data-id="${c.id}"]`).click({ button: 'right' });
    await c.faire();
    await expect(contenu(page).getByRole('heading', { level: 1, name: 'Messages' })).toBeFocused();
    liberer();
    site.regler('messages', null);
    await expect(c.attendu()).toBeFocused();
    await expect(contenu(page).locator('.msg[data-id="1"]')).toHaveCount(c.id === '1' ? 0 : 1);
  }
});

test('une ligne dont la feuille s’est ouverte d’un clic droit garde le focus quand l’app se redessine', async ({ page, appli, site }) => {
  await ouvrirMessages(page, appli, site);
  const ligne = contenu(page).locator('.msg[data-id="3"]');
  await ligne.click({ button: 'right' });
  await expect(feuille(page)).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(ligne).toBeFocused();
  await ligne.evaluate((n) => { window.__ancienne = n; });
  await page.evaluate(() => dispatchEvent(new Event('online')));
  await expect.poll(() => ligne.evaluate((n) => n !== window.__ancienne && document.activeElement === n)).toBe(true);
});

test('un focus laissé sur le repli revient à l’élément dès qu’il est redessiné', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&ecran=agenda');
  await expect(contenu(page).locator('h1')).toBeVisible();
  const fin = await page.evaluate(async () => {
    const { placerFocus, equivalent } = await import('./js/outils.js');
    const zone = document.querySelector('[data-contenu]');
    const bouton = () => Object.assign(document.createElement('button'), { type: 'button', className: 'action-rapide', textContent: 'Priorité' });
    const ancien = zone.appendChild(bouton());
    ancien.focus();
    const titre = zone.querySelector('h1');
    const surTitre = new Promise((ok) => titre.addEventListener('focus', ok, { once: true }));
    // the detail drawn again: the button goes, and comes back only after the fallback's wait
    ancien.remove();
    placerFocus(equivalent(ancien), { maintenant: true, repli: () => titre });
    await surTitre;
    const nouveau = zone.appendChild(bouton());
    await new Promise((ok) => nouveau.addEventListener('focus', ok, { once: true }));
    return document.activeElement === nouveau;
  });
  expect(fin).toBe(true);
});

test('des compteurs qui arrivent redessinent la barre et le panneau sans leur prendre le focus', async ({ page }) => {
  for (const [largeur, bouton] of [[390, '[data-barre] [data-plus]'], [1280, '[data-nav-bureau] .nav-partie:has-text("Agenda")']]) {
    await page.setViewportSize({ width: largeur, height: 800 });
    await page.goto('/?demo&espace=atelier');
    await expect(contenu(page).locator('.salut .date')).toContainText('à traiter');
    // the same counts leave the buttons in place, under a press or the focus (asked again while
    // start-up still draws the panel: the counts and the plan arrive after the home)
    let avant = null;
    await expect.poll(async () => {
      await page.locator(bouton).focus();
      avant = await page.locator(bouton).elementHandle();
      await page.evaluate(() => window.__tilve.majBadges());
      return avant.evaluate((n) => n.isConnected && document.activeElement === n);
    }).toBe(true);
    // new counts draw them again, and the new button has the focus
    await page.evaluate(() => {
      const A = window.__tilve;
      const id = A.espaces[0].id;
      A.nb[id] = (Number(A.nb[id]) || 0) + 1;
      A.nbMsg[id] = (Number(A.nbMsg[id]) || 0) + 1;
      A.majBadges();
    });
    expect(await avant.evaluate((n) => n.isConnected)).toBe(false);
    await expect(page.locator(bouton)).toBeFocused();
  }
});

test('« Annuler » à une touche de l’action ; le toast attend tant qu’il a le focus ou le pointeur', async ({ page, appli, site }) => {
  await page.clock.install();
  await ouvrirMessages(page, appli, site);
  await contenu(page).locator('.msg[data-id="1"]').click({ button: 'right' });
  await presser(feuille(page).getByRole('button', { name: 'Archiver' }));
  await expect(toast(page)).toContainText('Message archivé.');
  await expect(contenu(page).locator('.msg[data-id="1"]')).toHaveCount(0);
  const suivante = contenu(page).locator('.msg[data-id]').first();
  await expect(suivante).toBeFocused();
  const annuler = toast(page).getByRole('button', { name: 'Annuler' });
  await page.keyboard.press('Tab');
  await expect(annuler).toBeFocused();
  await page.clock.fastForward(20000);
  await expect(toast(page)).toBeVisible();
  // leaving it goes back where the person was; the toast then keeps its own time
  await page.keyboard.press('Shift+Tab');
  await expect(suivante).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(annuler).not.toBeFocused();
  await toast(page).hover();
  await page.clock.fastForward(20000);
  await expect(toast(page)).toBeVisible();
  await page.mouse.move(5, 5);
  await page.clock.fastForward(7000);
  await expect(toast(page)).toBeHidden();

  // a second action: Tab then Enter undoes it, and the focus comes back to the row
  await contenu(page).locator('.msg[data-id="2"]').click({ button: 'right' });
  await presser(feuille(page).getByRole('button', { name: 'Archiver' }));
  await expect(contenu(page).locator('.msg[data-id="2"]')).toHaveCount(0);
  await page.keyboard.press('Tab');
  await expect(annuler).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(contenu(page).locator('.msg[data-id="2"]')).toBeFocused();
  expect(site.appels('message-action').map((a) => a.corps.action)).toEqual(['archiver', 'archiver', 'rouvrir']);
});

test('une ligne qui prend le focus reste hors de l’en-tête, des filtres et de la barre', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 520 });
  await page.goto('/?demo&espace=atelier&ecran=messages&p.filtre=tout');
  const lignes = contenu(page).locator('.liste-messages .msg[data-id]');
  await lignes.first().waitFor();
  const n = await lignes.count();
  expect(n).toBeGreaterThan(3);
  await lignes.first().focus();
  const place = () => page.evaluate(() => {
    const r = document.activeElement.getBoundingClientRect();
    return {
      haut: r.top, bas: r.bottom,
      dessus: document.querySelector('.filtres').getBoundingClientRect().bottom,
      dessous: document.querySelector('[data-barre]').getBoundingClientRect().top,
    };
  });
  for (let i = 1; i < n; i += 1) {
    await page.keyboard.press('Tab');
    await expect(lignes.nth(i)).toBeFocused();
    const p = await place();
    expect(p.bas, `ligne ${i} au-dessus de la barre`).toBeLessThanOrEqual(p.dessous);
    expect(p.haut, `ligne ${i} sous les filtres`).toBeGreaterThanOrEqual(p.dessus);
  }
  for (let i = n - 2; i >= 0; i -= 1) {
    await page.keyboard.press('Shift+Tab');
    await expect(lignes.nth(i)).toBeFocused();
    const p = await place();
    expect(p.haut, `ligne ${i} sous les filtres`).toBeGreaterThanOrEqual(p.dessus);
  }
});

test('un champ à corriger est marqué et lié à sa phrase', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&feuille=ajout');
  await feuille(page).locator('[data-ajout="tache"]').click();
  const titre = feuille(page).getByLabel('Titre');
  await feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click();
  await expect(titre).toBeFocused();
  await expect(titre).toHaveAttribute('aria-invalid', 'true');
  await expect(titre).toHaveAccessibleDescription('À remplir : titre.');
  await titre.fill('Rappeler');
  await expect(titre).not.toHaveAttribute('aria-invalid');
  await expect(titre).not.toHaveAttribute('aria-describedby');
});

test('les rangées vers l’espace web portent la marque externe ; l’en-tête ne garde aucune case vide', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&ecran=menu');
  const complet = contenu(page).getByRole('button', { name: /Ouvrir l'espace complet/ });
  await expect(complet.locator('.chevron.externe')).toHaveCount(1);
  await expect(complet.locator('.chevron:not(.externe)')).toHaveCount(0);
  await expect(page.locator('[data-entete] span.entete-bouton')).toHaveCount(0);
  await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=page');
  const parties = contenu(page).locator('.vue-page .ligne');
  await expect(parties.first()).toBeVisible();
  await expect(parties.locator('.chevron:not(.externe)')).toHaveCount(0);
  // a project's tasks open in the web space too
  await page.goto('/?demo&espace=atelier&ecran=projet&p.id=1');
  const taches = contenu(page).locator('.ligne-tache .ligne-cible');
  await expect(taches.first()).toBeVisible();
  await expect(taches.locator('.chevron.externe')).toHaveCount(await taches.count());
});

// Contrast from the resolved colours: the focus ring against every surface it sits on, field edges
// and empty stars against the surfaces of fields, in both themes, outside and inside a space.
const SURFACES = ['--fond', '--carte', '--voile', '--barre-fond'];
test.describe('contrastes calculés', () => {
  for (const theme of ['light', 'dark']) {
    for (const espace of ['', '&espace=atelier']) {
      test(`${theme}${espace ? ', dans un espace' : ''} : anneau 3:1, bords et étoiles 3:1`, async ({ page }) => {
        await page.emulateMedia({ colorScheme: theme });
        await page.goto(`/?demo&ecran=reglages${espace}`);
        await contenu(page).locator('.reglage').first().waitFor();
        await page.keyboard.press('Tab');
        const anneau = await page.evaluate(() => getComputedStyle(document.activeElement).outlineColor);
        await page.evaluate(() => window.__tilve.toast('Essai', { label: 'Annuler', faire() {} }));
        await page.keyboard.press('Tab');
        await expect(toast(page).getByRole('button')).toBeFocused();
        const r = await page.evaluate(({ surfaces }) => {
          const resoudre = (v) => {
            const n = document.createElement('i');
            n.style.setProperty('color', `var(${v})`);
            document.body.append(n);
            const c = getComputedStyle(n).color;
            n.remove();
            return c;
          };
          const b = document.querySelector('[data-toast] button');
          return {
            surfaces: surfaces.map((s) => [s, resoudre(s)]),
            or: resoudre('--or'),
            bord: resoudre('--bord'),
            toast: [getComputedStyle(b).outlineColor, getComputedStyle(document.querySelector('[data-toast]')).backgroundColor],
          };
        }, { surfaces: SURFACES });
        expect(anneau).toBe(r.or);
        for (const [nom, fond] of r.surfaces) {
          expect.soft(contraste(r.or, fond), `anneau sur ${nom}`).toBeGreaterThanOrEqual(3);
          expect.soft(contraste(r.bord, fond), `bord sur ${nom}`).toBeGreaterThanOrEqual(3);
        }
        expect(contraste(...r.toast), 'anneau dans le toast').toBeGreaterThanOrEqual(3);
      });
    }
  }
});

function contraste(a, b) {
  const lum = (c) => {
    const [r, v, b2] = c.match(/[\d.]+/g).slice(0, 3).map((x) => Number(x) / 255)
      .map((x) => (x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * v + 0.0722 * b2;
  };
  const [x, y] = [lum(a), lum(b)].sort((m, n) => n - m);
  return (x + 0.05) / (y + 0.05);
}

// A read of the counts that crossed an action, landed while it was out or while the action's own
// redraw of the list is on its way: that redraw reads the counts afresh, so nothing is read again
// over it, and the focus stays on the row that took the archived one's place.
const tenue = () => {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
};
test.describe('une lecture des nombres croise « Archiver »', () => {
  test.beforeEach(({ page }) => sansPasses(page));
  const moments = [
    ['arrivée pendant l’action', 'action'],
    ['arrivée juste après la réponse, avant que la liste se redessine', 'reponse'],
    ['arrivée pendant que la liste se redessine', 'liste'],
  ];
  for (const [quand, moment] of moments) {
    const pendant = moment === 'liste';
    test(`${quand} : la ligne suivante garde le focus`, async ({ page, appli, site, erreursPage }) => {
      await ouvrirMessages(page, appli, site);
      await expect.poll(() => [...site.appels('aujourdhui'), ...site.appels('messages')].every((a) => a.fini !== null)).toBe(true);
      const tenues = { action: tenue(), compte: tenue(), liste: tenue() };
      const listes = () => site.appels('messages').filter((a) => a.params.tri);
      const comptes = () => site.appels('messages').filter((a) => !a.params.tri);
      const lues = listes().length;
      const compter = () => page.evaluate(() => { import('./js/communs.js').then((c) => c.compterTous(window.__tilve, { frais: true })); });
      if (pendant) {
        site.regler('messages', (appel) => ({ delai: appel.params.tri ? tenues.liste.promise : tenues.compte.promise }));
        await compter();
        await expect.poll(() => comptes().some((a) => a.fini === null)).toBe(true);
      } else {
        site.regler('message-action', { delai: tenues.action.promise });
        // the count's answer leaves the site right behind the action's
        if (moment === 'reponse') site.regler('messages', (appel) => (appel.params.tri ? {} : { delai: tenues.action.promise }));
      }
      await contenu(page).locator('.msg[data-id="1"]').click({ button: 'right' });
      await presser(feuille(page).getByRole('button', { name: 'Archiver' }));
      if (pendant) {
        await expect(toast(page)).toBeVisible();
        await expect.poll(() => listes().length).toBe(lues + 1);
        tenues.compte.resolve();
        await expect.poll(() => comptes().every((a) => a.fini !== null)).toBe(true);
        tenues.liste.resolve();
      } else {
        await expect.poll(() => site.appels('message-action').length).toBe(1);
        const avant = comptes().length;
        await compter();
        // held behind the action: this read, or one the app sent since the hold (it joined that one)
        const parti = () => (moment === 'reponse' ? comptes().some((a) => a.fini === null) : comptes().length > avant && comptes().every((a) => a.fini !== null));
        await expect.poll(parti).toBe(true);
        tenues.action.resolve();
        await expect(toast(page)).toBeVisible();
      }
      await expect(contenu(page).locator('.msg[data-id="1"]')).toHaveCount(0);
      await expect.poll(() => listes().every((a) => a.fini !== null)).toBe(true);
      await expect(contenu(page).locator('.liste-messages:not(:has(.squelette))')).toBeVisible();
      await expect(contenu(page).locator('.msg[data-id="2"]')).toBeFocused();
      await expect(page.locator('[data-barre] .onglet[data-cible="messages"] .badge')).toHaveText('2');
      await page.evaluate(() => new Promise((fin) => requestIdleCallback(() => requestIdleCallback(fin))));
      expect(listes().length, 'la liste lue une fois, après l’action').toBe(lues + 1);
      await expect(contenu(page).locator('.msg[data-id="2"]')).toBeFocused();
      expect(await surPage(page)).toBe(false);
      expect(erreursPage).toEqual([]);
    });
  }
});
