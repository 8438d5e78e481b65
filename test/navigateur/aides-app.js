// Helpers of the app screen tests.

// Chromium's virtual WebAuthn authenticator (through CDP), for the lock screens.
// WebAuthn needs a secure context with a domain: use the `appliLocal` fixture.
export async function authentificateur(page, { prf = true } = {}) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: {
      protocol: 'ctap2', ctap2Version: 'ctap2_1', transport: 'internal', hasResidentKey: true,
      hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true, hasPrf: prf,
    },
  });
  let gardees = [];
  return {
    // false: the person fails the check (Chromium then refuses every later one too).
    verifier: (oui) => cdp.send('WebAuthn.setUserVerified', { authenticatorId, isUserVerified: oui }),
    // Without its credential the ceremony ends in NotAllowedError, as when the person cancels.
    async retirer() {
      gardees = (await cdp.send('WebAuthn.getCredentials', { authenticatorId })).credentials;
      await cdp.send('WebAuthn.clearCredentials', { authenticatorId });
    },
    // Given back, the credential answers again (without its PRF secret).
    async remettre() {
      for (const credential of gardees) await cdp.send('WebAuthn.addCredential', { authenticatorId, credential });
    },
  };
}

// Counts the WebAuthn ceremonies the page starts.
export async function compterCeremonies(page) {
  await page.addInitScript(() => {
    window.__ceremonies = [];
    for (const nom of ['create', 'get']) {
      const fonction = navigator.credentials?.[nom]?.bind(navigator.credentials);
      if (!fonction) continue;
      navigator.credentials[nom] = (o) => {
        window.__ceremonies.push(nom);
        return fonction(o);
      };
    }
  });
}

// Notes every navigation asked for, for the screens that arrive with other modules.
export const noterAllers = (page) => page.evaluate(() => {
  const A = window.__tilve;
  const aller = A.aller;
  window.__allers = [];
  A.aller = (...args) => {
    window.__allers.push(args);
    return aller(...args);
  };
});
