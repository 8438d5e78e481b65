// The message detail: its drawing, the reply and its failures, the header's actions,
// in the example tour and against the test site.
import { test, expect, lignesFile } from './outils.js';
import { relier } from './relier.js';

test.use({ viewport: { width: 390, height: 800 } });
// The machine may be shared and slow: room to wait, never a fixed sleep.
test.describe.configure({ timeout: 60_000 });

const contenu = (page) => page.locator('[data-contenu]');
const toast = (page) => page.locator('[data-toast]');
const feuille = (page) => page.locator('[data-feuille]');
const champ = (page) => contenu(page).getByRole('textbox', { name: 'Votre réponse' });
const envoyer = (page) => contenu(page).getByRole('button', { name: 'Envoyer la réponse' });

// The detail of message `id` of the linked test site, once drawn.
async function ouvrirDetail(page, appli, site, id = 1) {
  await relier(page, appli, site, {}, { ecran: 'message', p: { id }, n: 1 });
  await contenu(page).locator('.detail-tete').waitFor();
}

test.describe('détail dans l\'exemple', () => {
  test('le message, son contexte, son fil, puis une réponse', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=atelier&ecran=message&p.id=101');
    const zone = contenu(page);
    await expect(zone.locator('.detail-tete')).toContainText('Sophie Perrin');
    await expect(zone.locator('.detail-tete')).toContainText('Formulaire du site, ');
    await expect(zone.getByRole('heading', { level: 1 })).toHaveText("Plus d'eau chaude depuis ce matin");
    await expect(zone.locator('.detail-corps')).toContainText('voyant rouge');
    await expect(zone.locator('.action-rapide')).toHaveText(['Géré', 'Confier', 'Rappel', 'Priorité']);
    await expect(zone.getByRole('link', { name: '06 39 98 41 27' })).toHaveAttribute('href', 'tel:0639984127');
    await expect(zone.locator('.contexte dt')).toHaveText(['Adresse', 'Téléphone', 'Équipement', 'Contrat']);
    const fil = zone.locator('.fil-personne');
    await expect(fil.locator('.compte')).toHaveText('3 échanges');
    await expect(fil.locator('.bulle.moi')).toHaveCount(1);
    await expect(zone.locator('.reponse-mode')).toHaveText('Réponse par mail, au nom de Morel Plomberie Chauffage, signée Julien');
    await expect(zone).toHaveClass(/avec-reponse/);

    await champ(page).fill('   ');
    await envoyer(page).click();
    await expect(champ(page)).toBeFocused();
    await expect(fil.locator('.compte')).toHaveText('3 échanges');

    await champ(page).fill('Je passe à 14 h.');
    await envoyer(page).click();
    await expect(toast(page)).toContainText("Exemple : rien n'est envoyé.");
    await expect(zone.locator('.fil-personne .compte')).toHaveText('4 échanges');
    await expect(zone.locator('.fil-personne .bulle.moi').last()).toHaveText('Je passe à 14 h.');
    await expect(champ(page)).toHaveValue('');
    expect(erreursPage).toEqual([]);
  });

  test('sur grand écran le message s\'ouvre à côté de la liste', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto('/?demo&espace=atelier&ecran=message&p.id=102');
    const colonne = contenu(page).locator('.colonne-detail');
    await expect(colonne.getByRole('heading', { level: 1 })).toHaveText('Devis pour une salle de bain');
    await expect(contenu(page).locator('.msg[aria-current="true"]')).toHaveAttribute('data-id', '102');
    await expect(colonne.locator('.action-rapide')).toHaveText(['Géré', /^Confier à /, 'Rappel demain', 'Priorité', 'En faire une tâche', 'Plus']);
    await expect(colonne.locator('.reponse')).toHaveCSS('position', 'static');
  });
});

test.describe('réponse au site d\'essai', () => {
  test('la réponse part avec le texte nettoyé et rejoint le fil', async ({ page, appli, site, erreursPage }) => {
    await ouvrirDetail(page, appli, site);
    const zone = contenu(page);
    await expect(zone.locator('.detail-corps')).toHaveText('Bonjour,\nje voudrais un devis pour refaire ma salle de bains.\nMerci !');
    await expect(zone.locator('.fil-personne')).toHaveCount(0);
    await expect(zone.locator('.contexte')).toContainText('Nantes');
    await champ(page).fill('  Bonjour, je passe jeudi.  ');
    await envoyer(page).click();
    await expect(toast(page)).toContainText('Réponse envoyée.');
    expect(site.appels('message-repondre').map((a) => a.corps)).toEqual([{ id: 1, texte: 'Bonjour, je passe jeudi.' }]);
    await expect(zone.locator('.fil-personne .compte')).toHaveText('1 échange');
    await expect(zone.locator('.fil-personne .quand.moi')).toContainText('vous');
    await expect(champ(page)).toHaveValue('');
    expect(erreursPage).toEqual([]);
  });

  test('une réponse coupée par un rechargement : le détail le dit et rend son texte ; renvoyée, la file l’oublie', async ({ page, appli, site }) => {
    await ouvrirDetail(page, appli, site);
    site.regler('message-repondre', { sansFin: true });
    await champ(page).fill('Bonjour, je passe jeudi.');
    await envoyer(page).click();
    await expect.poll(() => site.appels('message-repondre').length).toBe(1);
    await page.reload();
    const avis = contenu(page).locator('.reponse-avis');
    await expect(avis).toHaveText("Une réponse est peut-être déjà partie : vérifiez dans l'espace avant de la renvoyer.");
    await expect(champ(page)).toHaveValue('Bonjour, je passe jeudi.');
    // checked, and sent again: nothing is left unanswered for it
    site.regler('message-repondre', null);
    await envoyer(page).click();
    await expect(toast(page)).toContainText('Réponse envoyée.');
    await expect.poll(() => lignesFile(page)).toEqual([]);
    await expect(avis).toBeHidden();
  });

  // The answer held until the test lets it go, while the person types on.
  const tenir = (site, reponse) => {
    let lacher;
    const tenue = new Promise((r) => { lacher = r; });
    site.regler('message-repondre', reponse ? { ...reponse, delai: tenue } : { delai: tenue });
    return lacher;
  };
  const pendantLEnvoi = [
    { cas: 'partie, seul ce qui est parti quitte le champ', reponse: null, toast: 'Réponse envoyée.', reste: 'Apportez le devis.' },
    { cas: 'refusée, tout ce qui est tapé reste', reponse: { corps: { ok: false, erreur: 'Ce canal est fermé pour l\'instant.' } }, toast: 'Ce canal est fermé pour l\'instant.', reste: 'Je passe demain. Apportez le devis.' },
  ];
  for (const { cas, reponse, toast: phrase, reste } of pendantLEnvoi) {
    test(`taper pendant l'envoi de la réponse : ${cas}`, async ({ page, appli, site }) => {
      await ouvrirDetail(page, appli, site);
      const lacher = tenir(site, reponse);
      await champ(page).fill('Je passe demain.');
      await envoyer(page).click();
      await expect.poll(() => site.appels('message-repondre').length).toBe(1);
      await champ(page).press('Control+End');
      await champ(page).pressSequentially(' Apportez le devis.');
      lacher();
      await expect(toast(page)).toContainText(phrase);
      await expect(champ(page)).toHaveValue(reste);
      await expect(champ(page)).toBeFocused();
      expect(site.appels('message-repondre').map((a) => a.corps.texte)).toEqual(['Je passe demain.']);
    });
  }

  const echecs = [
    { cas: 'un refus garde le texte', reponse: { corps: { ok: false, erreur: 'Ce canal est fermé pour l\'instant.' } }, toast: 'Ce canal est fermé pour l\'instant.' },
    { cas: 'une réponse à finir ailleurs', reponse: { corps: { ok: true, envoye: false, lien: 'https://mail.example/brouillon/1' } }, toast: 'Terminez la réponse dans mail.' },
    { cas: 'une réponse qui n\'est pas partie', reponse: { corps: { ok: true, envoye: false } }, toast: 'La réponse n\'est pas partie.' },
    { cas: 'un site sans réponse depuis l\'app', reponse: { statut: 404 }, toast: "La réponse depuis l'app arrive avec la prochaine mise à jour d'Atelier Test." },
    { cas: 'un site qui échoue', reponse: { statut: 500, corps: { ok: false, erreur: 'Panne du site.' } }, toast: 'Panne du site.' },
  ];
  for (const { cas, reponse, toast: phrase } of echecs) {
    test(cas, async ({ page, appli, site }) => {
      await ouvrirDetail(page, appli, site);
      site.regler('message-repondre', reponse);
      await champ(page).fill('Merci, à jeudi.');
      await envoyer(page).click();
      await expect(toast(page)).toContainText(phrase);
      await expect(champ(page)).toHaveValue('Merci, à jeudi.');
      await expect(envoyer(page)).toBeEnabled();
      expect(site.donnees.messages.find((m) => m.id === 1).statut).toBe('a_traiter');
    });
  }
});

test.describe('détail au site d\'essai', () => {
  test('un site sans détail dit que le message ne s\'ouvre pas encore', async ({ page, appli, site }) => {
    site.regler('message', { statut: 404 });
    await relier(page, appli, site, {}, { ecran: 'message', p: { id: 1 }, n: 1 });
    await expect(contenu(page).getByText("Ce message ne s'ouvre pas encore dans l'app")).toBeVisible();
    await expect(contenu(page).getByText("La boîte Messages arrive avec la prochaine mise à jour d'Atelier Test.")).toBeVisible();
  });

  test('« Plus d\'actions » change la priorité puis redessine le détail', async ({ page, appli, site }) => {
    await ouvrirDetail(page, appli, site, 3);
    await page.getByRole('button', { name: "Plus d'actions" }).click();
    await feuille(page).getByRole('button', { name: 'Changer la priorité' }).click();
    await expect(feuille(page)).toContainText("Proposée par l'app : 2 étoiles.");
    await expect(feuille(page).getByRole('button', { name: /Normal/ })).toHaveAttribute('aria-pressed', 'true');
    await feuille(page).getByRole('button', { name: /Urgent/ }).click();
    await expect(toast(page)).toContainText('Priorité changée.');
    expect(site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 3, action: 'priorite', valeur: 4 }]);
    await expect(contenu(page).locator('.detail-tete .etoiles')).toHaveAttribute('aria-label', 'priorité 4 sur 4');
  });

  test('confier depuis le détail envoie le membre et la note', async ({ page, appli, site }) => {
    await ouvrirDetail(page, appli, site);
    await contenu(page).getByRole('button', { name: 'Confier' }).click();
    await feuille(page).getByRole('textbox', { name: 'Note pour la personne' }).fill('  Tu peux rappeler ?  ');
    await feuille(page).getByRole('button', { name: 'Hugo Petit' }).click();
    await expect(toast(page)).toContainText('Message confié.');
    expect(site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 1, action: 'deleguer', uid: 13, note: 'Tu peux rappeler ?' }]);
    await expect(contenu(page).locator('.contexte')).toContainText('Confié à');
    await expect(contenu(page).locator('.contexte')).toContainText('Hugo Petit');
  });
  test('« En faire une tâche » selon les ajouts rapides de l\'espace', async ({ page, appli, site }) => {
    await ouvrirDetail(page, appli, site);
    const tache = async () => {
      await page.getByRole('button', { name: "Plus d'actions" }).click();
      await feuille(page).getByRole('button', { name: 'En faire une tâche' }).click();
    };
    await tache();
    await expect(toast(page)).toContainText('Les tâches ne sont pas activées dans Atelier Test.');
    expect(site.appels('rapide')).toEqual([]);
    await page.evaluate(() => { window.__tilve.espaces[0].rapides = [{ cle: 'tache', nom: 'Tâche' }]; });
    await tache();
    await expect.poll(() => site.appels('rapide').map((a) => a.corps)).toEqual([
      { type: 'tache', texte: 'Répondre à Claire Dubois : Devis pour une salle de bains' },
    ]);
  });
});

test.describe('règles du détail', () => {
  test('rappels proposés, priorité proposée, numéros du contexte', async ({ page }) => {
    await page.goto('/');
    const r = await page.evaluate(async () => {
      const m = await import('./js/ecrans-messages.js');
      const a = (j, h, mn) => new Date(2026, 11, j, h, mn);
      const rappels = (d) => m.propositionsRappel(d).map((x) => [x.label, x.quand.getDate(), x.quand.getHours()]);
      const numero = (v) => {
        const x = m.valeurContexte(v);
        return typeof x === 'string' ? x : x.getAttribute('href');
      };
      return {
        // Wednesday 16 December 2026, then Monday 21
        avant18: rappels(a(16, 17, 59)),
        a18: rappels(a(16, 18, 0)),
        lundi: rappels(a(21, 10, 0)).at(-1),
        priorite: [undefined, 0, 1, 3].map((n) => m.sousPrioriteProposee({ priorite_auto: n })),
        numeros: ['06 39 98 41 27', '04.78.12.34.56', '+33 6 39 98 41 27', '0639', '12 rue du Port'].map(numero),
      };
    });
    expect(r.avant18).toEqual([['Dans une heure', 16, 18], ['Ce soir, 18:00', 16, 18], ['Demain, 9:00', 17, 9], ['Lundi, 9:00', 21, 9]]);
    expect(r.a18.map(([label]) => label)).toEqual(['Dans une heure', 'Demain, 9:00', 'Lundi, 9:00']);
    expect(r.lundi).toEqual(['Lundi, 9:00', 28, 9]);
    expect(r.priorite).toEqual([
      "Proposée par l'app : ? étoile.", "Proposée par l'app : ? étoile.",
      "Proposée par l'app : 1 étoile.", "Proposée par l'app : 3 étoiles.",
    ]);
    expect(r.numeros).toEqual(['tel:0639984127', 'tel:0478123456', '+33 6 39 98 41 27', '0639', '12 rue du Port']);
  });

  const modes = [
    { cas: 'réponse dans une autre application', champs: { reponse: 'lien', lien: 'https://t.me/sophie' }, ligne: 'Ce message se répond dans mail.', bouton: 'Répondre dans mail' },
    { cas: 'lien sans adresse', champs: { reponse: 'lien', lien: null }, ligne: "Pas de réponse possible depuis l'app pour ce message.", bouton: 'Marquer géré' },
    { cas: 'aucun mode', champs: { reponse: null }, ligne: "Pas de réponse possible depuis l'app pour ce message.", bouton: 'Marquer géré' },
  ];
  for (const { cas, champs, ligne, bouton } of modes) {
    test(`barre de réponse : ${cas}`, async ({ page, appli, site }) => {
      Object.assign(site.donnees.messages.find((m) => m.id === 3), champs);
      await ouvrirDetail(page, appli, site, 3);
      await expect(contenu(page).locator('.reponse-mode')).toHaveText(ligne);
      await expect(contenu(page).locator('.reponse').getByRole('button', { name: bouton })).toBeVisible();
      await expect(champ(page)).toHaveCount(0);
    });
  }

  test('« Marquer géré » sans réponse possible revient à la liste', async ({ page, appli, site }) => {
    site.donnees.messages.find((m) => m.id === 3).reponse = null;
    await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 1 });
    await contenu(page).locator('.msg[data-id="3"]').click();
    await contenu(page).locator('.detail-tete').waitFor();
    await contenu(page).locator('.reponse').getByRole('button', { name: 'Marquer géré' }).click();
    await expect(toast(page)).toContainText('Message marqué géré.');
    await expect(contenu(page).locator('.liste-messages .msg[data-id="1"]')).toBeVisible();
    await expect(contenu(page).locator('.msg[data-id="3"]')).toHaveCount(0);
    expect(site.donnees.messages.find((m) => m.id === 3).statut).toBe('gere');
  });

  test('venu d\'un glissement, le champ de réponse prend le focus', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=message&p.id=101&p.repondre=1');
    await expect(champ(page)).toBeFocused();
  });
});

// From the home at the bottom of the stack, as a person goes: the Messages tab, then a message.
async function depuisAccueil(page, appli, site, id) {
  await relier(page, appli, site);
  await page.locator('[data-barre]').getByRole('button', { name: 'Messages' }).click();
  await contenu(page).locator(`.msg[data-id="${id}"]`).click();
  await contenu(page).locator('.detail-tete').waitFor();
}

const ecranEtPile = (page) => page.evaluate(() => [window.__tilve.etatCourant.ecran, window.__tilve.pile]);

test.describe('réponses lentes et réseau changeant', () => {
  for (const largeur of [390, 1280]) {
    test(`le réseau coupé pendant la lecture : le message reste, avec le bandeau (${largeur} px)`, async ({ page, appli, site, erreursPage }) => {
      await page.setViewportSize({ width: largeur, height: 800 });
      await ouvrirDetail(page, appli, site, 1);
      const objet = contenu(page).locator('.detail-objet');
      await expect(objet).toHaveText('Devis pour une salle de bains');
      // the offline page comes with the app's own table, loaded after the first drawing
      await page.waitForFunction(() => !!window.__tilve.ecrans.horsligne);
      // on a wide window the list beside it is drawn from its kept read (kept in idle time)
      if (largeur > 1024) {
        await expect.poll(async () => (await page.evaluate(async () => (await window.__tilve.S.cles('kv'))
          .filter((k) => /^cache:.*:messages/.test(String(k))))).length).toBeGreaterThan(0);
      }
      await page.context().setOffline(true);
      // the shell draws the screen again on the way offline; once more here, to its end
      await page.evaluate(() => window.__tilve.redessiner());
      await expect(page.locator('[data-bandeau]')).toHaveText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.');
      await expect(objet).toHaveText('Devis pour une salle de bains');
      await expect(contenu(page).locator('.detail-corps')).toContainText('refaire ma salle de bains');
      await expect(contenu(page)).not.toContainText('Pas de connexion');
      // a message never drawn on this page has nothing to show: the offline page says so
      if (largeur === 390) {
        await page.evaluate(() => window.__tilve.aller('message', { id: 2 }));
        await expect(contenu(page)).toContainText('Pas de connexion');
      }
      expect(erreursPage).toEqual([]);
    });
  }

  const coupures = [
    {
      cas: 'le réseau revenu sur grand écran', largeur: 1280,
      couper: (page) => page.evaluate(() => dispatchEvent(new Event('online'))),
    },
    {
      cas: 'le réseau coupé puis revenu sur téléphone', largeur: 390,
      couper: async (page) => {
        await page.context().setOffline(true);
        // the message stays on screen, drawn again from what this page read
        await expect(page.locator('[data-bandeau]')).toHaveText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.');
        await expect(contenu(page).locator('textarea:not([data-ancien])')).toHaveValue('Bonjour, je passe jeudi');
        await page.context().setOffline(false);
      },
    },
  ];
  for (const { cas, largeur, couper } of coupures) {
    test(`le brouillon de réponse survit : ${cas}`, async ({ page, appli, site }) => {
      await page.setViewportSize({ width: largeur, height: 800 });
      await ouvrirDetail(page, appli, site, 1);
      // the detail comes back slowly, so the bar is really drawn anew
      site.regler('message', { delai: 300 });
      await champ(page).fill('Bonjour, je passe jeudi');
      await champ(page).evaluate((n) => { n.dataset.ancien = '1'; });
      await couper(page);
      const nouveau = contenu(page).locator('textarea:not([data-ancien])');
      await expect(nouveau).toHaveValue('Bonjour, je passe jeudi');
      await expect(nouveau).toBeFocused();
    });
  }

  test('le brouillon est gardé par message, rendu au retour, effacé une fois parti', async ({ page, appli, site }) => {
    await depuisAccueil(page, appli, site, 1);
    await champ(page).fill('À jeudi.');
    await page.goBack();
    await contenu(page).locator('.msg[data-id="2"]').click();
    await expect(champ(page)).toHaveValue('');
    await page.goBack();
    await contenu(page).locator('.msg[data-id="1"]').click();
    await expect(champ(page)).toHaveValue('À jeudi.');
    await envoyer(page).click();
    await expect(toast(page)).toContainText('Réponse envoyée.');
    await expect(contenu(page).locator('.fil-personne .compte')).toHaveText('1 échange');
    // the site files an answered message as handled: back to the list it goes
    site.donnees.messages.find((m) => m.id === 1).statut = 'a_traiter';
    await page.goBack();
    await contenu(page).locator('.msg[data-id="1"]').click();
    await contenu(page).locator('.detail-tete').waitFor();
    await expect(champ(page)).toHaveValue('');
  });

  const gestes = [
    { cas: 'l\'action rapide « Géré »', id: 1, bouton: (page) => contenu(page).locator('.actions-rapides').getByRole('button', { name: 'Géré' }) },
    { cas: '« Marquer géré » de la barre', id: 3, sansReponse: true, bouton: (page) => contenu(page).locator('.reponse').getByRole('button', { name: 'Marquer géré' }) },
  ];
  for (const { cas, id, sansReponse, bouton } of gestes) {
    test(`« Annuler » après ${cas} reste sur la liste`, async ({ page, appli, site }) => {
      if (sansReponse) site.donnees.messages.find((m) => m.id === id).reponse = null;
      await depuisAccueil(page, appli, site, id);
      await bouton(page).click();
      await expect(contenu(page).locator(`.liste-messages .msg:not([data-id="${id}"])`).first()).toBeVisible();
      await expect(contenu(page).locator(`.msg[data-id="${id}"]`)).toHaveCount(0);
      expect(await ecranEtPile(page)).toEqual(['messages', 1]);
      await toast(page).getByRole('button', { name: 'Annuler' }).click();
      await expect(contenu(page).locator(`.msg[data-id="${id}"]`)).toBeVisible();
      expect(site.appels('message-action').map((a) => a.corps.action)).toEqual(['gerer', 'rouvrir']);
      expect(await ecranEtPile(page)).toEqual(['messages', 1]);
      expect(await page.evaluate(() => history.state)).toMatchObject({ ecran: 'messages', n: 1 });
    });
  }

  test('« Plus d\'actions » pendant un détail lent attend ce message', async ({ page, appli, site }) => {
    await depuisAccueil(page, appli, site, 1);
    await page.goBack();
    site.regler('message', { delai: (appel) => (appel.params.id === '2' ? 1500 : 0) });
    await contenu(page).locator('.msg[data-id="2"]').click();
    await expect(contenu(page).locator('.squelette').first()).toBeVisible();
    await page.getByRole('button', { name: "Plus d'actions" }).click();
    await expect(feuille(page).getByRole('heading', { level: 2 })).toHaveText('Marc Lefèvre');
    await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    await expect.poll(() => site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 2, action: 'gerer' }]);
  });

  test('« Plus d\'actions » pendant que le détail est redessiné deux fois attend le dernier dessin', async ({ page, appli, site }) => {
    await depuisAccueil(page, appli, site, 2);
    let lacher;
    const tenu = new Promise((r) => { lacher = r; });
    site.regler('message', { delai: tenu });
    const lus = site.appels('message').length;
    // the refresh draws the screen again while the header's button waits for it, then again
    await page.evaluate(() => { window.__tilve.redessiner(); });
    await expect.poll(() => site.appels('message').length).toBe(lus + 1);
    await page.getByRole('button', { name: "Plus d'actions" }).click();
    await page.evaluate(() => { window.__tilve.redessiner(); });
    await expect.poll(() => site.appels('message').length).toBe(lus + 2);
    lacher();
    await expect(feuille(page).getByRole('heading', { level: 2 })).toHaveText('Marc Lefèvre');
    await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    await expect.poll(() => site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 2, action: 'gerer' }]);
  });

  test('la priorité depuis la feuille d\'actions, puis deux retours, sous un processeur lent', async ({ page, appli, site }) => {
    await depuisAccueil(page, appli, site, 3);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 20 });
    const ouvrirPriorite = async () => {
      await page.getByRole('button', { name: "Plus d'actions" }).click();
      await feuille(page).getByRole('button', { name: 'Changer la priorité' }).click();
      await expect(feuille(page).getByRole('heading', { name: 'Priorité' })).toBeVisible();
      await expect.poll(() => page.evaluate(() => history.state?.feuille)).toBe(1);
    };
    // one back closes the sheet and stays on the message
    await ouvrirPriorite();
    await page.goBack();
    await expect(feuille(page)).toBeHidden();
    expect(await ecranEtPile(page)).toEqual(['message', 2]);
    await expect.poll(() => page.evaluate(() => history.state?.feuille)).toBeUndefined();

    // a value chosen, then two backs: the list, then the home, never out of the app
    await ouvrirPriorite();
    await feuille(page).getByRole('button', { name: /Urgent/ }).click();
    await expect(toast(page)).toContainText('Priorité changée.');
    await expect.poll(() => page.evaluate(() => history.state?.feuille)).toBeUndefined();
    await page.goBack();
    await expect(contenu(page).locator('.msg[data-id="3"]')).toBeVisible();
    expect(await ecranEtPile(page)).toEqual(['messages', 1]);
    await page.goBack();
    await expect.poll(() => ecranEtPile(page)).toEqual(['accueil', 0]);
    expect(page.url()).toContain(appli);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  });
});

test.describe('rechargé sur un message', () => {
  // the modules come from the network, where the test holds them
  test.use({ serviceWorkers: 'block' });

  // The first `echecs` requests for a screen module are held until the reloaded page has its key open
  // (it is about to bring its screen back), then fail as a module that did not arrive.
  async function moduleEnRetard(page, fichier, echecs) {
    let vues = 0;
    let lacher;
    const tenue = new Promise((r) => { lacher = r; });
    await page.route(`**/js/${fichier}`, async (route) => {
      if (vues++ >= echecs) return route.continue();
      await tenue;
      return route.abort();
    });
    await page.reload({ waitUntil: 'commit' });
    await page.waitForFunction(() => window.__tilve?.S?.cleOuverte());
    lacher();
  }

  test('dix rechargements aux modules en retard reviennent chaque fois sur le message', async ({ page, appli, site }) => {
    // ten starts of the app: room for a busy machine
    test.setTimeout(240_000);
    await ouvrirDetail(page, appli, site);
    for (let i = 0; i < 10; i++) {
      const fichier = i % 2 ? 'ecrans-espace.js' : 'ecrans-messages.js';
      await moduleEnRetard(page, fichier, 2);
      await expect(contenu(page).locator('.detail-objet'), `rechargement ${i + 1} (${fichier})`).toHaveText('Devis pour une salle de bains');
      expect(await page.evaluate(() => [history.state.ecran, history.state.p.id])).toEqual(['message', 1]);
      await page.unroute(`**/js/${fichier}`);
    }
  });

  test('un module qui n’arrive pas : la page d’erreur, dont « Réessayer » ramène le message', async ({ page, appli, site }) => {
    await ouvrirDetail(page, appli, site);
    await moduleEnRetard(page, 'ecrans-messages.js', Infinity);
    await expect(contenu(page).getByRole('heading', { name: "Quelque chose s'est mal passé." })).toBeVisible();
    await page.unroute('**/js/ecrans-messages.js');
    await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(contenu(page).locator('.detail-objet')).toHaveText('Devis pour une salle de bains');
    expect(await page.evaluate(() => history.state.ecran)).toBe('message');
  });
});

// The module of the message screen served late (the worker is kept out, so that the route serves it).
test.describe('« Plus d’actions » avant le module de l’écran', () => {
  test.use({ serviceWorkers: 'block' });
  test('pressé pendant que le module arrive : la feuille s’ouvre sur le message une fois dessiné', async ({ page, appli, site, erreursPage }) => {
    let lacher;
    const tenu = new Promise((r) => { lacher = r; });
    await page.route('**/js/ecrans-messages.js', async (route) => { await tenu; await route.continue(); });
    await relier(page, appli, site, {}, { ecran: 'message', p: { id: 1 }, n: 1 });
    await page.getByRole('button', { name: "Plus d'actions" }).click();
    lacher();
    await expect(contenu(page).locator('.detail-objet')).toHaveText('Devis pour une salle de bains');
    await expect(feuille(page).getByRole('heading', { level: 2 })).toHaveText('Claire Dubois');
    await expect(feuille(page).getByRole('button', { name: 'En faire une tâche' })).toBeVisible();
    expect(erreursPage).toEqual([]);
  });
});
