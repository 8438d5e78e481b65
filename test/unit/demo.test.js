// The example spaces: fixtures, every action's answer and refusal, and the state
// that the answers change. Each group loads its own copy of the module, so that
// the changes of one group never reach another.
import { test, describe, mock } from 'node:test';
import assert from 'node:assert/strict';

let copie = 0;
// The fixtures are dated from the moment the module loads (`a`, when given): a message of the
// morning is of the day before when the tour opens earlier.
// The groups load one after the other, since the clock is the process's.
let chargements = Promise.resolve();
function importer(a) {
  const fait = chargements.then(async () => {
    if (a) mock.timers.enable({ apis: ['Date'], now: a });
    try {
      return await import('../../app-tilve/js/demo.js?copie=' + ++copie);
    } finally {
      if (a) mock.timers.reset();
    }
  });
  chargements = fait.catch(() => {});
  return fait;
}
async function charger(a = null) {
  const d = await importer(a);
  const [atelier, asso, boutique] = d.espacesDemo();
  const sansAttente = () => {};
  const r = (e, action, corps = {}, params = {}) => d.repondre(e, action, corps, params, sansAttente);
  return { d, r, atelier, asso, boutique, espaces: [atelier, asso, boutique] };
}

const jourLocal = (decalage, base = new Date()) => {
  const j = new Date(base.getFullYear(), base.getMonth(), base.getDate() + decalage, 12);
  return j.getFullYear() + '-' + String(j.getMonth() + 1).padStart(2, '0') + '-' + String(j.getDate()).padStart(2, '0');
};

const ids = (liste) => liste.map((x) => x.id);

// Today at noon: every morning message is of the load day, at whatever hour the suite runs.
const midi = () => {
  const a = new Date();
  a.setHours(12, 0, 0, 0);
  return a;
};

describe('example spaces and fixtures', async () => {
  const { d, r, espaces, atelier, asso, boutique } = await charger(midi());

  test('three spaces in order, each a fresh copy marked demo', () => {
    assert.deepEqual(espaces.map((e) => e.id), ['demo:atelier', 'demo:asso', 'demo:boutique']);
    assert.deepEqual(espaces.map((e) => e.couleur), ['#1D6B7B', '#4F7A2B', '#B4433F']);
    assert.deepEqual(espaces.map((e) => e.rapides.map((q) => q.cle)),
      [['tache', 'heures', 'idee'], ['tache', 'idee', 'heures'], ['tache', 'idee']]);
    assert.match(asso.sous, /^Association\b.*\b23\b/);
    for (const e of espaces) {
      assert.equal(e.demo, true);
      assert.match(e.site, /^https:\/\/[a-z-]+\.example$/);
      assert.equal(e.admin, e.site + '/gestion');
      assert.ok(e.nom && e.personne && e.sous);
      for (const k of ['jeton', 'ajoute', 'icone']) assert.ok(!(k in e), k);
      for (const q of e.rapides) {
        assert.equal(q.emoji, '');
        assert.match(q.exemple, /^Ex\. : /);
        assert.equal(q.nom, { tache: 'Tâche', heures: 'Heures', idee: 'Idée' }[q.cle]);
      }
    }
    assert.equal(new Set(espaces.map((e) => e.site)).size, 3);
    atelier.rapides.pop();
    atelier.nom = 'changé';
    const [encore] = d.espacesDemo();
    assert.equal(encore.rapides.length, 3);
    assert.notEqual(encore.nom, 'changé');
  });

  // loaded at noon (above): every message of the morning is the load day's
  test('message boxes: counts, states, unread, priorities, sources, categories', async () => {
    const attendu = [
      { ids: [101, 107], gere: 1, nonLus: 4, prios: [4, 3, 2, 2, 1, 1, 3], jours: [0, 1, 1, 2, 3, 4, 5],
        sources: ['formulaire', 'mail', 'whatsapp', 'telegram', 'instagram', 'telephone', 'mail'],
        cats: { depannage: 2, devis: 2, factures: 1, rdv: 1, avis: 1 } },
      { ids: [201, 205], gere: 0, nonLus: 2, prios: [2, 2, 1, 1, 2], jours: [0, 1, 1, 2, 3],
        sources: ['formulaire', 'mail', 'commentaire', 'telegram', 'mail'],
        cats: { adhesions: 1, mairie: 1, evenements: 2, outils: 1 } },
      { ids: [301, 304], gere: 0, nonLus: 2, prios: [3, 2, 1, 2], jours: [1, 0, 2, 1],
        sources: ['formulaire', 'instagram', 'avis', 'mail'],
        cats: { questions: 1, commandes: 1, avis: 1, fournisseurs: 1 } },
    ];
    for (const [i, e] of espaces.entries()) {
      const a = attendu[i];
      const liste = (await r(e, 'messages', {}, { filtre: 'tout' })).messages.sort((x, y) => x.id - y.id);
      assert.deepEqual(ids(liste), Array.from({ length: a.ids[1] - a.ids[0] + 1 }, (_, k) => a.ids[0] + k));
      assert.equal(liste.filter((m) => m.statut === 'gere').length, a.gere);
      assert.equal(liste.filter((m) => !m.lu).length, a.nonLus);
      assert.deepEqual(liste.map((m) => m.priorite), a.prios);
      assert.deepEqual(liste.map((m) => m.priorite_auto), a.prios);
      assert.deepEqual(liste.map((m) => m.source), a.sources);
      assert.deepEqual(liste.map((m) => jourLocal(-a.jours[liste.indexOf(m)])), liste.map((m) => jourLocal(0, new Date(m.recu_le))));
      const cats = {};
      for (const m of liste) cats[m.categorie] = (cats[m.categorie] || 0) + 1;
      assert.deepEqual(cats, a.cats);
      for (const m of liste) {
        assert.match(m.recu_le, /^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/);
        assert.equal(m.personne.avatar, null);
        assert.ok(m.personne.initiales && m.personne.nom && m.categorie_nom && m.source_nom);
        assert.ok(['demande', 'message', 'avis', 'commentaire'].includes(m.genre));
        assert.equal(m.rappel_le, null);
      }
    }
    const tous = (await r(atelier, 'messages', {}, { filtre: 'tout' })).messages;
    const parId = Object.fromEntries(tous.map((m) => [m.id, m]));
    assert.equal(new Date(parId[101].recu_le).getHours(), 8);
    assert.equal(new Date(parId[101].recu_le).getMinutes(), 12);
    assert.deepEqual(tous.filter((m) => m.assigne).map((m) => [m.priorite, m.assigne.id]), [[2, 12]]);
    assert.deepEqual(tous.filter((m) => m.reponse === 'lien').map((m) => m.source).sort(), ['instagram', 'whatsapp']);
    assert.equal(parId[106].reponse, null);
    for (const m of tous.filter((x) => x.reponse === 'lien')) assert.match(m.lien, /^https:\/\/[a-z.-]+\.example\//);
    const shop = (await r(boutique, 'messages', {}, { filtre: 'tout' })).messages;
    assert.deepEqual(shop.filter((m) => m.reponse !== 'natif').map((m) => [m.source, m.reponse]), [['instagram', 'lien']]);
  });

  test('today answers: tasks with their ids, meeting, votes, points', async () => {
    const [a, b, c] = await Promise.all(espaces.map((e) => r(e, 'aujourdhui')));
    for (const x of [a, b, c]) {
      assert.equal(x.ok, true);
      assert.equal(x.moment, 'matin');
      for (const t of x.taches) {
        assert.equal(t.id, d.idTache(t.titre));
        assert.equal(t.lien, '');
      }
    }
    assert.deepEqual(a.taches.map((t) => [t.echeance, t.retard]), [[jourLocal(0) + ' 12:00', false], [jourLocal(1), false]]);
    assert.equal(new Set(a.taches.map((t) => t.tableau)).size, 1);
    assert.deepEqual(b.taches.map((t) => [t.echeance, t.retard]), [[jourLocal(1), false], [jourLocal(-2), true]]);
    assert.deepEqual(c.taches.map((t) => t.echeance), [jourLocal(0) + ' 14:00', jourLocal(0)]);
    for (const x of [b, c]) assert.equal(new Set(x.taches.map((t) => t.tableau)).size, 2);
    assert.deepEqual([a.reunion, c.reunion], [null, null]);
    const debut = new Date(b.reunion.debut);
    assert.deepEqual([jourLocal(0, debut), debut.getHours(), debut.getMinutes()], [jourLocal(0), 18, 30]);
    assert.equal(b.reunion.visio, null);
    const cloture = new Date(b.votes[0].cloture);
    assert.deepEqual([b.votes.length, jourLocal(0, cloture), cloture.getHours()], [1, jourLocal(3), 20]);
    assert.deepEqual([a.votes, c.votes], [[], []]);
    assert.deepEqual([a, b, c].map((x) => x.non_lues), [3, 5, 4]);
    assert.deepEqual([a, b, c].map((x) => Object.values(x.points).map((l) => l.length)), [[1, 1], [2], [2, 1]]);
  });

  test('agendas: items by day, tasks titled as the today tasks', async () => {
    const attendu = [
      { 0: ['rdv 10:30 s', 'tache 12:00 s', 'echeance 15:00 s', 'rappel 17:30 s'], 1: ['rdv 9:00 s', 'rappel 14:00 s'],
        3: ['rdv 8:30'], 6: ['echeance null'], 9: ['rdv 9:00'] },
      { 0: ['reunion 18:30 s', 'tache null'], 1: ['tache null'], 3: ['vote 20:00 s'], 4: ['reunion 14:00'],
        12: ['reunion 18:00'] },
      { 0: ['tache 14:00 s', 'tache null'], 3: ['rdv 10:00'], 5: ['echeance null'], 8: ['rdv 9:00'] },
    ];
    for (const [i, e] of espaces.entries()) {
      const { jours } = await r(e, 'agenda', {}, { jours: 14 });
      const { taches } = await r(e, 'aujourdhui');
      const parJour = {};
      jours.forEach((j, n) => {
        if (j.elements.length) parJour[n] = j.elements.map((x) => x.type + ' ' + x.heure + (x.sous ? ' s' : ''));
      });
      assert.deepEqual(parJour, attendu[i]);
      for (const x of jours.flatMap((j) => j.elements).filter((y) => y.type === 'tache')) {
        const t = taches.find((u) => u.titre === x.titre);
        assert.ok(t, x.titre);
        assert.equal(x.tache, t.id);
      }
    }
    const { jours } = await r(asso, 'agenda', {}, {});
    const [reunion, tache] = jours[0].elements;
    assert.equal(reunion.titre, (await r(asso, 'aujourdhui')).reunion.titre);
    assert.equal(tache.retard, true);
    assert.equal(reunion.retard, false);
    assert.equal(reunion.lien, asso.site + '/gestion/aujourdhui');
    assert.ok(!('tache' in reunion));
  });

  test('menus: rows, badges, groups and links below the management path', async () => {
    const attendu = [
      // the messages part counts the messages to handle, as the Messages list does
      [10, { messages: 6 }, ['Relation', 'Gestion', 'Contenu', 'Réglages']],
      [9, { messages: 5, 'gestion-votes': 1 }, ['Relation', 'Association', 'Réglages']],
      [6, { 'boutique-commandes': 2 }, ['Boutique', 'Relation', 'Gestion', 'Réglages']],
    ];
    for (const [i, e] of espaces.entries()) {
      const { ok, parties, entrees } = await r(e, 'menu');
      const [n, badges, groupes] = attendu[i];
      assert.equal(ok, true);
      assert.equal(entrees, undefined);
      assert.equal(parties.length, n);
      assert.deepEqual(Object.fromEntries(parties.filter((p) => p.badge !== null).map((p) => [p.cle, p.badge])), badges);
      assert.deepEqual([...new Set(parties.map((p) => p.groupe))], groupes);
      for (const p of parties) {
        assert.equal(p.lien, e.site + '/gestion/' + p.cle.replaceAll('-', '/'));
        assert.ok(p.nom && p.icone);
      }
    }
    const { parties } = await r(atelier, 'menu');
    assert.equal(parties.find((p) => p.cle === 'gestion-projets').lien, atelier.site + '/gestion/gestion/projets');
  });

  test('add forms: offered per space, with every member the add sheet needs', async () => {
    const attendu = [
      ['tache', 'idee', 'heures', 'rappel', 'contact', 'argent', 'projet', 'devis'],
      ['tache', 'idee', 'note', 'heures', 'rappel', 'argent', 'projet', 'reunion'],
      ['tache', 'idee', 'rappel', 'contact', 'argent', 'projet'],
    ];
    const tous = new Map();
    for (const [i, e] of espaces.entries()) {
      const { ok, ajouts } = await r(e, 'ajouts');
      assert.equal(ok, true);
      assert.deepEqual(ajouts.map((f) => f.cle), attendu[i]);
      for (const f of ajouts) {
        assert.ok(f.nom && f.icone && f.aide && f.bouton, f.cle);
        for (const c of f.champs) assert.equal(typeof c.requis, 'boolean');
        tous.set(f.cle, f);
      }
    }
    assert.equal(tous.size, 10);
    const resume = (cle) => tous.get(cle).champs.map((c) => c.cle + ':' + c.type + (c.requis ? '!' : ''));
    assert.deepEqual(resume('tache'), ['titre:texte!', 'projet:choix', 'priorite:segments', 'echeance:date', 'pour_moi:case']);
    assert.deepEqual(resume('argent'), ['sens:segments', 'montant:montant!', 'libelle:texte!', 'categorie:choix', 'date:date']);
    assert.deepEqual(resume('heures'), ['duree:texte!', 'activite:texte', 'date:date']);
    assert.deepEqual(resume('devis'), ['client:texte!', 'designation:texte!', 'montant:montant!', 'quantite:nombre']);
    assert.deepEqual(resume('reunion'), ['titre:texte', 'date:date!', 'heure:heure!', 'lieu:texte']);
    assert.deepEqual(['idee', 'note', 'projet', 'rappel', 'contact'].map((k) => resume(k).join(' ')),
      ['texte:long!', 'texte:long!', 'nom:texte!', 'texte:texte! date:date!', 'prenom:texte nom:texte email:email! telephone:tel']);
    const champ = (f, c) => tous.get(f).champs.find((x) => x.cle === c);
    assert.equal(champ('tache', 'projet').defaut, '0');
    assert.equal(champ('tache', 'priorite').defaut, 'moyenne');
    assert.equal(champ('tache', 'pour_moi').defaut, true);
    assert.equal(champ('heures', 'duree').clavier, 'decimal');
    assert.equal(champ('heures', 'date').defaut, jourLocal(0));
    assert.equal(champ('devis', 'quantite').defaut, '1');
    assert.deepEqual(champ('argent', 'categorie').options.map((o) => o.v + '/' + o.si.sens),
      ['materiel/depense', 'divers/depense', 'ventes/recette', 'dons/recette']);
    assert.equal(champ('argent', 'categorie').defaut, 'divers');
    // The project choices are the space's own projects, numbered as its projects list.
    const { ajouts } = await r(boutique, 'ajouts');
    const { projets } = await r(boutique, 'projets');
    assert.ok(projets.length > 1);
    assert.deepEqual(ajouts[0].champs[1].options, [{ v: '0', t: 'Sans projet' }, ...projets.map((p) => ({ v: String(p.id), t: p.nom }))]);
  });

  test('options and preferences: the shared fixtures', async () => {
    const o = await r(boutique, 'options');
    assert.deepEqual(o.options.map((x) => [x.cle, x.groupe, x.actif, x.modifiable]), [
      ['gestion.projets', 'gestion', true, true], ['gestion.compta', 'gestion', true, true],
      ['gestion.votes', 'gestion', false, true], ['boutique', 'site', false, true], ['editeur', 'site', true, false],
    ]);
    assert.deepEqual(o.options.map((x) => x.groupe_nom), ['Gestion', 'Gestion', 'Gestion', 'Le site', 'Le site']);
    assert.deepEqual(o.options[2].requiert.map((x) => x.cle), ['gestion.membres']);
    assert.equal(o.options[4].raison, 'Toujours là.');
    for (const x of o.options) assert.deepEqual(x.aussi_masquees, []);
    assert.deepEqual(Object.keys(o.demarches), ['createur', 'claude']);
    for (const x of Object.values(o.demarches)) assert.ok(x.nom && x.resume);
    assert.deepEqual([o.groupes, o.proposees, o.demandes], [{}, {}, []]);

    const p = await r(atelier, 'preferences');
    assert.equal(p.canal, 'telegram');
    assert.deepEqual(Object.keys(p.canaux_rapides), ['app', 'telegram', 'les_deux', 'mail']);
    assert.deepEqual(p.canaux.map((c) => c.cle), ['admin', 'push', 'telegram', 'email']);
    assert.deepEqual(p.sujets.map((s) => s.cle), ['reunions', 'taches', 'compta', 'formulaires']);
    for (const s of p.sujets) assert.deepEqual(s.canaux, ['admin', 'telegram']);
    assert.deepEqual(p.routines.map((x) => [x.cle, x.heure]), [['matin', 8], ['soir', null], ['lundi', 8]]);
    assert.deepEqual([p.telegram, p.push, p.lien], [{ relie: true, lien: '' }, { actif: false }, '']);
    assert.ok(!('message' in p));
  });
});

describe('the delay before every answer', () => {
  test('120 ms plus a uniform share of 160 ms', async () => {
    const { d } = await charger();
    for (const [hasard, ms] of [[0, 120], [0.5, 200], [0.999, 279.84]]) {
      assert.ok(Math.abs(d.delai(() => hasard) - ms) < 1e-9, String(hasard));
    }
    const vus = [];
    const e = d.espacesDemo()[0];
    await d.repondre(e, 'lues', {}, {}, (ms) => vus.push(ms));
    assert.equal(vus.length, 1);
    assert.ok(vus[0] >= 120 && vus[0] < 280);
    const debut = performance.now();
    assert.deepEqual(await d.repondre(e, 'lues', {}, {}), { ok: true });
    assert.ok(performance.now() - debut >= 119);
  });
});

describe('simple actions', async () => {
  const { d, r, atelier, asso, boutique } = await charger(midi());

  test('answers of the actions that change nothing', async () => {
    const cas = [
      ['espace', {}, { ok: true, site: atelier.site, nom: atelier.nom, couleur: '#1D6B7B', personne: atelier.personne,
        icone: null, version: 'exemple', rapides: atelier.rapides }],
      ['notifications', {}, { ok: true, notifications: [], non_lues: 0 }],
      ['lues', {}, { ok: true }],
      ['tache', { id: '9123', fait: true }, { ok: true, message: 'Tâche faite.', tache: { id: 9123, fini: true } }],
      ['tache', { id: 9123, fait: false }, { ok: true, message: 'Tâche de nouveau à faire.', tache: { id: 9123, fini: false } }],
      ['option', { cle: 'boutique', actif: true },
        { ok: true, message: 'Exemple : rien ne change vraiment.', allumees: [], masquees: [] }],
      ['demande', { titre: 'Un agenda partagé', description: '', demarche: 'claude' },
        { ok: true, id: 1, transmis: [], texte_claude: null }],
    ];
    for (const [action, corps, attendu] of cas) assert.deepEqual(await r(atelier, action, corps), attendu, action);
  });

  test('a saved preference answers the same fixture with a sentence', async () => {
    const avant = await r(asso, 'preferences');
    const apres = await r(asso, 'preferences', { routine: 'soir', heure: 19 });
    assert.equal(apres.message, "Exemple : rien n'est enregistré.");
    delete apres.message;
    assert.deepEqual(apres, avant);
    assert.equal((await r(asso, 'preferences')).routines[1].heure, null);
  });

  test('refusals: sentence and status', async () => {
    const cas = [
      [atelier, 'ouvrir', { chemin: '/aujourdhui', site: false }, {},
        { ok: false, erreur: "Dans l'exemple, l'espace web n'existe pas : rien ne s'ouvre." }],
      [atelier, 'inventee', {}, {}, { ok: false, erreur: 'Action inconnue.', statut: 404 }],
      [atelier, 'toString', {}, {}, { ok: false, erreur: 'Action inconnue.', statut: 404 }],
      [{ id: 'demo:aucun', demo: true }, 'espace', {}, {},
        { ok: false, erreur: "Cet espace d'exemple n'existe pas.", statut: 404 }],
      [atelier, 'message', {}, { id: 999 }, { ok: false, erreur: "Ce message n'existe plus.", statut: 404 }],
      [asso, 'message', {}, { id: 101 }, { ok: false, erreur: "Ce message n'existe plus.", statut: 404 }],
      [atelier, 'message-action', { id: 999, action: 'gerer' }, {}, { ok: false, erreur: "Ce message n'existe plus." }],
      [atelier, 'message-repondre', { id: 999, texte: 'Bonjour' }, {}, { ok: false, erreur: "Ce message n'existe plus." }],
      [atelier, 'message-repondre', { id: 101, texte: '   ' }, {}, { ok: false, erreur: "Écrivez d'abord votre réponse." }],
      [atelier, 'projet', {}, { id: 2 }, { ok: false, erreur: "Ce projet n'existe plus.", statut: 404 }],
      [asso, 'projet', {}, { id: 'x' }, { ok: false, erreur: "Ce projet n'existe plus.", statut: 404 }],
      [asso, 'creer', { type: 'devis', valeurs: { client: 'A', designation: 'B', montant: '1' } }, {},
        { ok: false, erreur: "Cet ajout n'est pas possible dans cet espace avec ton compte.", statut: 403 }],
      [boutique, 'creer', { type: 'facture', valeurs: {} }, {},
        { ok: false, erreur: "Cet ajout n'est pas possible dans cet espace avec ton compte.", statut: 403 }],
      [atelier, 'creer', { type: 'tache', valeurs: { titre: '  ', projet: '0' } }, {},
        { ok: false, erreur: 'À remplir : titre.', statut: 400 }],
      [atelier, 'creer', { type: 'argent', valeurs: { sens: 'depense', montant: '12' } }, {},
        { ok: false, erreur: 'À remplir : libellé.', statut: 400 }],
      [atelier, 'creer', { type: 'contact' }, {}, { ok: false, erreur: 'À remplir : adresse mail.', statut: 400 }],
      [atelier, 'rapide', { type: 'tache', texte: ' \n ' }, {}, { ok: false, message: "Écrivez d'abord ce qu'il faut noter." }],
    ];
    for (const [e, action, corps, params, attendu] of cas) {
      assert.deepEqual(await r(e, action, corps, params), attendu, action + ' ' + JSON.stringify(corps) + JSON.stringify(params));
    }
  });

  test('quick additions and site forms are noted, never kept', async () => {
    const cas = [
      [{ type: 'tache', texte: '  Rappeler Mme Perrin ' }, 'Tâche notée : « Rappeler Mme Perrin ». (Exemple : rien n\'est enregistré.)'],
      [{ type: 'idee', texte: 'Un SMS' }, 'Idée notée : « Un SMS ». (Exemple : rien n\'est enregistré.)'],
      [{ type: 'heures', texte: '2 h' }, 'Heures notée : « 2 h ». (Exemple : rien n\'est enregistré.)'],
      [{ type: 'autre', texte: 'x' }, 'Note notée : « x ». (Exemple : rien n\'est enregistré.)'],
    ];
    for (const [corps, message] of cas) assert.deepEqual(await r(atelier, 'rapide', corps), { ok: true, message });
    assert.deepEqual(await r(asso, 'creer', { type: 'reunion', valeurs: { titre: '', date: '2027-01-09', heure: '18:00' } }),
      { ok: true, message: "Réunion : c'est noté (rien n'est enregistré dans l'exemple).", id: null, lien: null });
    assert.deepEqual(await r(atelier, 'creer', { type: 'tache', valeurs: { titre: 'Purger', pour_moi: false } }),
      { ok: true, message: "Tâche : c'est noté (rien n'est enregistré dans l'exemple).", id: null, lien: null });
    assert.equal((await r(atelier, 'ajouts')).ajouts.length, 8);
    assert.equal((await r(atelier, 'aujourdhui')).taches.length, 2);
  });

  test('example task ids depend only on the title', () => {
    const cas = [['', 9007], ['a', 9314], ['ab', (314 * 31 + 98) % 997 + 9000], ['😀', (7 * 31 + 0xd83d) % 997 + 9000]];
    for (const [titre, id] of cas) assert.equal(d.idTache(titre), id, titre);
    for (const t of ['Réunion du bureau', 'x'.repeat(300), 'Éé'] ) {
      const id = d.idTache(t);
      assert.ok(id >= 9000 && id <= 9996);
      assert.equal(d.idTache(t), id);
    }
  });

  test('projects: one per board of the today tasks, with their tasks', async () => {
    const listes = await Promise.all([atelier, asso, boutique].map((e) => r(e, 'projets')));
    assert.deepEqual(listes.map((l) => l.projets.length), [1, 2, 2]);
    for (const l of listes) assert.equal(l.peut_creer, true);
    const [p1, p2] = listes[1].projets;
    // the counts of a project are those of its tasks, in the list as in the project
    assert.deepEqual(p1, { id: 1, nom: "Vie de l'association", couleur: '#2f6fb5', nb: 3, faits: 2, retards: 0,
      avancement: 67, lien: p1.lien });
    assert.deepEqual([p2.id, p2.couleur, p2.nb, p2.faits, p2.retards, p2.avancement], [2, '#2e7d4f', 3, 2, 1, 67]);
    for (const p of [p1, p2]) {
      assert.match(p.lien, new RegExp('/gestion/projets/' + p.id + '$'));
      assert.ok(!p.lien.startsWith(asso.site));
    }
    const { ok, projet, groupes, peut_modifier } = await r(asso, 'projet', {}, { id: '2' });
    assert.deepEqual([ok, peut_modifier], [true, true]);
    assert.deepEqual(projet, { id: 2, nom: 'Fête des jardins', couleur: '#2e7d4f', nb: 3, faits: 2, lien: p2.lien, taches: true });
    assert.deepEqual(groupes.map((g) => [g.cle, g.nom, g.couleur]), [['courant', 'En cours', '']]);
    const [t] = groupes[0].taches;
    assert.deepEqual(t, {
      id: d.idTache('Relancer la mairie pour la salle'), titre: 'Relancer la mairie pour la salle', fini: false,
      retard: true, echeance: jourLocal(-2), priorite: 'urgente', priorite_nom: 'Urgente', statut_nom: 'À faire',
      sous: 0, sous_faites: 0, pour_moi: true, lien: asso.site + '/gestion/gestion/projets/2',
    });
    const atelierProjet = await r(atelier, 'projet', {}, { id: 1 });
    assert.deepEqual(atelierProjet.groupes[0].taches.map((x) => [x.echeance, x.priorite, x.priorite_nom]),
      [[jourLocal(0), 'haute', 'Haute'], [jourLocal(1), 'haute', 'Haute']]);
  });

  test('a task keeps its id in the feed, the agenda and the project, across calls', async () => {
    for (const e of [atelier, asso, boutique]) {
      const feed = (await r(e, 'aujourdhui')).taches;
      const agenda = (await r(e, 'agenda')).jours.flatMap((j) => j.elements).filter((x) => x.tache);
      const { projets } = await r(e, 'projets');
      const dansProjets = [];
      for (const p of projets) dansProjets.push(...(await r(e, 'projet', {}, { id: p.id })).groupes[0].taches);
      for (const t of feed) {
        assert.equal(dansProjets.find((x) => x.titre === t.titre).id, t.id);
        const a = agenda.find((x) => x.titre === t.titre);
        if (a) assert.equal(a.tache, t.id);
      }
      assert.deepEqual((await r(e, 'aujourdhui')).taches, feed);
    }
  });

  test('an answer changed by a screen leaves the fixtures alone', async () => {
    const a = await r(atelier, 'aujourdhui');
    a.taches.length = 0;
    const m = await r(atelier, 'messages', {}, { filtre: 'tout' });
    m.messages[0].statut = 'archive';
    const o = await r(atelier, 'options');
    o.options[0].actif = false;
    assert.equal((await r(atelier, 'aujourdhui')).taches.length, 2);
    assert.equal((await r(atelier, 'messages', {}, { filtre: 'tout' })).compteurs.tout, 7);
    assert.equal((await r(atelier, 'options')).options[0].actif, true);
  });
});

describe('agenda bounds', async () => {
  const { r, atelier, boutique } = await charger(midi());

  test('number of days: 14 by default, 0 counts as absent, then 1 to 31', async () => {
    const cas = [[undefined, 14], [0, 14], ['', 14], ['abc', 14], [2, 2], ['3', 3], [1, 1], [-4, 1], [31, 31], [90, 31]];
    for (const [jours, n] of cas) {
      const rep = await r(atelier, 'agenda', {}, jours === undefined ? {} : { jours });
      assert.equal(rep.jours.length, n, String(jours));
      assert.deepEqual(rep.jours.map((j) => j.date), Array.from({ length: n }, (_, i) => jourLocal(i)));
    }
  });

  test('days without items have empty lists', async () => {
    const { jours } = await r(boutique, 'agenda', {}, { jours: 31 });
    const pleins = { 0: 2, 3: 1, 5: 1, 8: 1 };
    assert.deepEqual(jours.map((j) => j.elements.length), Array.from({ length: 31 }, (_, i) => pleins[i] || 0));
  });
});

describe('messages: filters, order and counters', async () => {
  const { r, atelier, asso, boutique } = await charger(midi());

  test('filters and counters of the three boxes', async () => {
    const cas = [
      [atelier, 'a_traiter', [101, 102, 103, 104, 105, 106]],
      [atelier, undefined, [101, 102, 103, 104, 105, 106]],
      [atelier, 'moi', [101, 102]],
      [atelier, 'gere', [107]],
      [atelier, 'tout', [101, 102, 107, 103, 104, 105, 106]],
      [atelier, 'autre', [101, 102, 107, 103, 104, 105, 106]],
      [asso, 'moi', []],
      [asso, 'a_traiter', [201, 202, 205, 203, 204]],
      [boutique, 'moi', [301]],
      [boutique, 'a_traiter', [301, 302, 304, 303]],
    ];
    for (const [e, filtre, attendu] of cas) {
      const rep = await r(e, 'messages', {}, filtre === undefined ? {} : { filtre, categorie: '', tri: 'priorite' });
      assert.deepEqual(ids(rep.messages), attendu, e.id + ' ' + filtre);
      assert.equal(rep.suite, null);
      for (const m of rep.messages) assert.ok(!('texte' in m) && !('contexte' in m));
    }
    const compteurs = [];
    for (const e of [atelier, asso, boutique]) compteurs.push((await r(e, 'messages', {}, { filtre: 'moi' })).compteurs);
    assert.deepEqual(compteurs, [
      { a_traiter: 6, moi: 2, gere: 1, tout: 7 },
      { a_traiter: 5, moi: 0, gere: 0, tout: 5 },
      { a_traiter: 4, moi: 1, gere: 0, tout: 4 },
    ]);
  });

  test('categories of the filtered list, category and text filters, date order', async () => {
    const rep = await r(atelier, 'messages', {}, { filtre: 'a_traiter' });
    assert.deepEqual(rep.categories, [
      { cle: 'depannage', nom: 'Dépannage', nb: 2 }, { cle: 'devis', nom: 'Devis', nb: 2 },
      { cle: 'avis', nom: 'Avis', nb: 1 }, { cle: 'rdv', nom: 'Rendez-vous', nb: 1 },
    ]);
    const parCategorie = await r(atelier, 'messages', {}, { filtre: 'a_traiter', categorie: 'devis' });
    assert.deepEqual(ids(parCategorie.messages), [102, 104]);
    assert.equal(parCategorie.categories.length, 4);
    assert.deepEqual(parCategorie.compteurs.a_traiter, 6);
    const cas = [['PERRIN', [101]], ['évier', [103]], ['devis', [102, 104]], ['introuvable', []]];
    for (const [q, attendu] of cas) {
      assert.deepEqual(ids((await r(atelier, 'messages', {}, { filtre: 'tout', q })).messages), attendu, q);
    }
    assert.deepEqual(ids((await r(boutique, 'messages', {}, { tri: 'date' })).messages), [302, 301, 304, 303]);
    assert.deepEqual(ids((await r(asso, 'messages', {}, { filtre: 'tout', tri: 'date' })).messages), [201, 203, 202, 204, 205]);
  });
});

describe('messages: the state that actions change', async () => {
  const { d, r, atelier, asso, boutique } = await charger(midi());
  const compteurs = async (e) => (await r(e, 'messages', {}, {})).compteurs;
  const trouver = async (e, id) => (await r(e, 'messages', {}, { filtre: 'tout' })).messages.find((m) => m.id === id);

  test('the detail: full record, thread, reply mode and team', async () => {
    const rep = await r(atelier, 'message', {}, { id: '101' });
    assert.equal(rep.ok, true);
    assert.equal(rep.message.id, 101);
    assert.ok(rep.message.texte.includes('\n'));
    assert.equal(Object.keys(rep.message.contexte).length, 4);
    assert.deepEqual(rep.message.donnees, {});
    assert.deepEqual(rep.fil.map((x) => [x.id, x.sens]), [[1011, 'entrant'], [1012, 'sortant'], [1013, 'entrant'], [101, 'entrant']]);
    for (const x of rep.fil.slice(0, 3)) {
      assert.deepEqual([x.genre, x.statut, x.assigne, x.rappel_le, x.reponse, x.lien, x.priorite_auto, x.objet],
        ['message', 'gere', null, null, null, null, 1, '']);
      assert.equal(x.personne.nom, 'Sophie Perrin');
      assert.match(x.recu_le, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/);
      assert.ok(x.texte);
    }
    const dernier = rep.fil[3];
    assert.ok(!('contexte' in dernier));
    assert.equal(dernier.texte, rep.message.texte);
    assert.deepEqual(rep.reponse, { mode: 'natif', lien: null, canal_nom: 'mail', signature: 'Julien' });
    assert.deepEqual(rep.equipe, [{ id: 12, nom: 'Karim Benali' }, { id: 13, nom: 'Lucie Faure' }]);
    assert.deepEqual((await r(boutique, 'message', {}, { id: 301 })).equipe, []);
    assert.deepEqual(ids((await r(asso, 'message', {}, { id: 202 })).fil), [202]);
  });

  test('reply modes and channel names', async () => {
    const cas = [
      [atelier, 102, 'natif', null, 'mail'],
      [atelier, 103, 'lien', 'https://whatsapp.example/conversation/503', 'WhatsApp'],
      [atelier, 104, 'natif', null, 'Telegram'],
      [atelier, 106, 'lien', null, 'Téléphone'],
      [asso, 201, 'natif', null, 'mail'],
      [asso, 203, 'natif', null, 'commentaire du site'],
      [boutique, 302, 'lien', 'https://instagram.example/direct/bobine-verte', 'Instagram'],
      [boutique, 303, 'natif', null, "réponse publique à l'avis"],
    ];
    for (const [e, id, mode, lien, canal] of cas) {
      const { reponse } = await r(e, 'message', {}, { id });
      assert.deepEqual([reponse.mode, reponse.lien, reponse.canal_nom], [mode, lien, canal], String(id));
    }
    assert.equal((await r(asso, 'message', {}, { id: 201 })).reponse.signature, 'Claire');
  });

  test('opening a message makes it read', async () => {
    assert.equal((await trouver(atelier, 105)).lu, false);
    await r(atelier, 'message', {}, { id: 105 });
    assert.equal((await trouver(atelier, 105)).lu, true);
    assert.equal((await trouver(atelier, 106)).lu, true, 'already read');
  });

  test('handled, reopened, archived: lists and counters follow', async () => {
    assert.deepEqual(await compteurs(atelier), { a_traiter: 6, moi: 2, gere: 1, tout: 7 });
    const gere = await r(atelier, 'message-action', { id: 102, action: 'gerer' });
    assert.equal(gere.ok, true);
    assert.equal(gere.message.statut, 'gere');
    assert.ok(!('texte' in gere.message) && !('contexte' in gere.message));
    assert.deepEqual(await compteurs(atelier), { a_traiter: 5, moi: 1, gere: 2, tout: 7 });
    await r(atelier, 'message-action', { id: '102', action: 'rouvrir' });
    assert.deepEqual(await compteurs(atelier), { a_traiter: 6, moi: 2, gere: 1, tout: 7 });
    await r(atelier, 'message-action', { id: 105, action: 'archiver' });
    assert.deepEqual(await compteurs(atelier), { a_traiter: 5, moi: 2, gere: 1, tout: 6 });
    for (const filtre of ['tout', 'a_traiter', 'moi', 'gere']) {
      assert.ok(!ids((await r(atelier, 'messages', {}, { filtre })).messages).includes(105), filtre);
    }
    const { resultats } = await r(atelier, 'chercher', {}, { q: 'Camille' });
    assert.deepEqual(resultats.map((x) => x.lien), [atelier.site + '/gestion/gestion/messages/105']);
    assert.equal((await r(atelier, 'message', {}, { id: 105 })).message.statut, 'archive');
  });

  test('priority, delegation, reminder and unknown actions', async () => {
    const cas = [
      [{ action: 'priorite', valeur: 4 }, (m) => m.priorite, 4],
      [{ action: 'priorite', valeur: '0' }, (m) => m.priorite, 2],
      [{ action: 'priorite', valeur: 1 }, (m) => m.priorite, 1],
      [{ action: 'priorite', valeur: 'beaucoup' }, (m) => m.priorite, 2],
      [{ action: 'deleguer', uid: '13', note: 'Tu peux passer ?' }, (m) => m.assigne, { id: 13, nom: 'Lucie Faure' }],
      [{ action: 'deleguer', uid: 31 }, (m) => m.assigne, null],
      [{ action: 'rappeler', quand: '2027-01-04T08:00:00.000Z' }, (m) => m.rappel_le, '2027-01-04T08:00:00.000Z'],
      [{ action: 'voler' }, (m) => [m.statut, m.priorite, m.rappel_le], ['a_traiter', 2, '2027-01-04T08:00:00.000Z']],
    ];
    for (const [corps, lire, attendu] of cas) {
      const rep = await r(atelier, 'message-action', { id: 103, ...corps });
      assert.deepEqual(lire(rep.message), attendu, JSON.stringify(corps));
      assert.deepEqual(lire(await trouver(atelier, 103)), attendu);
    }
    const avant = Date.now();
    const { message } = await r(atelier, 'message-action', { id: 103, action: 'rappeler', quand: '' });
    assert.ok(Date.parse(message.rappel_le) >= avant - 1 && message.rappel_le.endsWith('Z'));
    await r(atelier, 'message-action', { id: 103, action: 'deleguer', uid: 12 });
    assert.equal((await compteurs(atelier)).moi, 2, 'a priority-2 message never counts for me');
    await r(atelier, 'message-action', { id: 101, action: 'deleguer', uid: 12 });
    assert.equal((await compteurs(atelier)).moi, 1);
  });

  test('a reply joins the thread and marks the message handled', async () => {
    const avant = await compteurs(asso);
    const rep = await r(asso, 'message-repondre', { id: 203, texte: 'Oui, avec plaisir : ateliers semis à 15 h.' });
    assert.deepEqual([rep.ok, rep.envoye, rep.mode, rep.lien, rep.message.statut], [true, true, 'natif', null, 'gere']);
    await r(asso, 'message-repondre', { id: 203, texte: 'Et un goûter !' });
    assert.deepEqual(await compteurs(asso), { ...avant, a_traiter: avant.a_traiter - 1, gere: avant.gere + 1 });
    const { fil } = await r(asso, 'message', {}, { id: 203 });
    assert.deepEqual(fil.map((x) => x.sens), ['sortant', 'sortant', 'entrant']);
    const [un, deux] = fil;
    assert.ok(deux.id > un.id);
    assert.deepEqual([un.source, un.source_nom, un.texte, un.objet, un.apercu, un.priorite, un.statut],
      ['commentaire', 'Commentaire du site', 'Oui, avec plaisir : ateliers semis à 15 h.', '', '', 1, 'gere']);
    assert.ok(Math.abs(Date.parse(un.recu_le) - Date.now()) < 5000);
    assert.equal(fil[2].id, 203);
    const premier = await r(atelier, 'message', {}, { id: 101 });
    await r(atelier, 'message-repondre', { id: 101, texte: 'Je passe à 14 h.' });
    assert.equal((await r(atelier, 'message', {}, { id: 101 })).fil.length, premier.fil.length + 1);
  });

  test('the state outlives leaving and entering the tour again', async () => {
    const [encore] = d.espacesDemo();
    assert.equal((await r(encore, 'message', {}, { id: 102 })).message.statut, 'a_traiter');
    assert.equal((await r(encore, 'message', {}, { id: 101 })).message.statut, 'gere');
  });
});

describe('search and the assistant', async () => {
  const { r, atelier, boutique } = await charger(midi());

  test('questions and word searches', async () => {
    const proposition = {
      texte: "Je n'ai pas de réponse sûre à cette question. Elle est notée dans « Questions sans réponse » : "
        + "l'équipe y répondra.",
      action: 'questions',
    };
    for (const q of ['outils', 'Où ranger ?', 'COMMENT faire', 'quelle heure', 'Est-ce ouvert', 'Perrin ?', 'qui']) {
      assert.deepEqual(await r(atelier, 'chercher', {}, { q }),
        { ok: true, type: 'question', reponse: null, resultats: [], proposer: proposition }, q);
    }
    const guide = await r(atelier, 'chercher', {}, { q: '  Comment envoyer une FACTURE ?  ' });
    assert.deepEqual([guide.type, guide.resultats, guide.proposer], ['question', [], null]);
    assert.equal(guide.reponse.etapes.length, 3);
    assert.ok(guide.reponse.titre);
    assert.equal(guide.reponse.lien, atelier.site + '/gestion/gestion/prestations');
    // Not a question: a word search for the word "facture".
    assert.equal((await r(atelier, 'chercher', {}, { q: 'facture' })).type, 'mots');

    const mots = await r(atelier, 'chercher', {}, { q: 'DEVIS' });
    assert.deepEqual(mots.resultats, [
      { type: 'message', titre: 'Thomas Girard : Devis pour une salle de bain',
        extrait: "Nous aimerions remplacer la baignoire par une douche à l'italienne…",
        lien: atelier.site + '/gestion/gestion/messages/102' },
      { type: 'message', titre: 'Hervé Blanc : Précision pour le devis du cumulus',
        extrait: 'Le ballon actuel fait 200 litres, il est au sous-sol.',
        lien: atelier.site + '/gestion/gestion/messages/104' },
    ]);
    assert.deepEqual([mots.type, mots.reponse, mots.proposer], ['mots', null, null]);
    const vide = await r(atelier, 'chercher', {}, {});
    assert.deepEqual(vide.resultats.map((x) => x.lien.split('/').pop()), ['101', '102', '103', '104', '105']);
    assert.deepEqual((await r(boutique, 'chercher', {}, { q: '' })).resultats.length, 4);
    assert.deepEqual(await r(boutique, 'chercher', {}, { q: ' zut ' }), {
      ok: true, type: 'mots', reponse: null, resultats: [],
      proposer: { texte: 'Rien trouvé pour « zut ». Essayez un nom ou un autre mot.', action: 'preciser' },
    });
  });
});

describe('the time base', () => {
  test('no message is received after the moment the tour was opened', async (t) => {
    // 8:00: the workshop's message of 8:12 came the day before; the shop's of 9:03 too
    t.mock.timers.enable({ apis: ['Date'], now: new Date(2026, 2, 18, 8, 0) });
    try {
      const { r, espaces } = await charger();
      const recus = [];
      for (const e of espaces) recus.push(...(await r(e, 'messages', {}, { filtre: 'tout' })).messages);
      assert.ok(recus.every((m) => Date.parse(m.recu_le) <= Date.now()));
      const parId = Object.fromEntries(recus.map((m) => [m.id, m.recu_le]));
      assert.equal(parId[101], new Date(2026, 2, 17, 8, 12).toISOString());
      assert.equal(parId[302], new Date(2026, 2, 17, 9, 3).toISOString());
      // the association's of 7:48 stays on the day
      assert.equal(parId[201], new Date(2026, 2, 18, 7, 48).toISOString());
    } finally {
      t.mock.timers.reset();
    }
  });

  test('dates stay on the load day after midnight, across a change of hour', async (t) => {
    // Paris, 28 March 2026 at 23:30: the clocks go forward that night.
    t.mock.timers.enable({ apis: ['Date'], now: new Date(2026, 2, 28, 23, 30) });
    const local = (j, h, m = 0) => new Date(2026, 2, j, h, m).toISOString();
    try {
      const { r, atelier, asso } = await charger();
      t.mock.timers.tick(2 * 3600 * 1000);
      assert.equal(new Date().getDate(), 29);
      const { jours } = await r(atelier, 'agenda', {}, { jours: 3 });
      assert.deepEqual(jours.map((j) => j.date), ['2026-03-28', '2026-03-29', '2026-03-30']);
      const m = (await r(atelier, 'messages', {}, {})).messages.find((x) => x.id === 101);
      assert.equal(m.recu_le, local(28, 8, 12));
      const auj = await r(asso, 'aujourdhui');
      assert.equal(auj.reunion.debut, local(28, 18, 30));
      assert.equal(auj.votes[0].cloture, local(31, 20));
      assert.deepEqual(auj.taches.map((x) => x.echeance), ['2026-03-29', '2026-03-26']);
      const { ajouts } = await r(atelier, 'ajouts');
      assert.equal(ajouts.find((f) => f.cle === 'heures').champs[2].defaut, '2026-03-28');
    } finally {
      t.mock.timers.reset();
    }
  });
});
