// The address a scanned code carries, and the layout table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { adresseDuCode, DISPOSITIONS, nomDisposition, DEMI_HEURES, resumeRegles } from '../../app-tilve/js/ecrans-app.js';
import { reglesEspace } from '../../app-tilve/js/regles-notifs.js';
import { aIcone } from '../../app-tilve/js/outils.js';

test('adresse lue dans un code QR', () => {
  const cas = [
    ['https://tilver.example/app#ajouter=https%3A%2F%2Fmonsite.fr%2Fgestion', 'https://monsite.fr/gestion'],
    ['https://tilver.example/#ajouter=monsite.fr%2Fgestion&source=affiche', 'monsite.fr/gestion'],
    ['monsite.fr/gestion', 'monsite.fr/gestion'],
    ['https://monsite.fr/gestion#haut', 'https://monsite.fr/gestion#haut'],
    // Nothing after the key: the whole text, which the linking then refuses.
    ['https://tilver.example/#ajouter=&x', 'https://tilver.example/#ajouter=&x'],
  ];
  for (const [texte, attendu] of cas) assert.equal(adresseDuCode(texte), attendu, texte);
  assert.throws(() => adresseDuCode('https://tilver.example/#ajouter=%E0%A4%A'), URIError);
});

// (The names and their order, as the person sees them, are checked on the choice screen.)
test('chaque disposition : sa clé et son nom à elle, une icône du jeu, une description, un croquis', () => {
  const seules = (f) => new Set(DISPOSITIONS.map(f)).size === DISPOSITIONS.length;
  assert.ok(seules((d) => d.cle) && seules((d) => d.nom), 'ni clé ni nom deux fois');
  for (const d of DISPOSITIONS) {
    assert.ok(aIcone(d.icone), `${d.cle} : l'icône ${d.icone} n'existe pas`);
    assert.ok(d.nom && d.desc, `${d.cle} : un nom et une description`);
    assert.equal(typeof d.croquis, 'function', `${d.cle} : un croquis`);
    assert.equal(nomDisposition(d.cle), d.nom);
  }
  assert.equal(nomDisposition('autre'), '');
  assert.ok(Object.isFrozen(DISPOSITIONS));
});

test('les demi-heures du jour : gardées en HH:MM, montrées sans zéro devant', () => {
  assert.equal(DEMI_HEURES.length, 48);
  assert.deepEqual([0, 1, 17, 47].map((i) => DEMI_HEURES[i]), [
    { valeur: '00:00', libelle: '0:00' }, { valeur: '00:30', libelle: '0:30' },
    { valeur: '08:30', libelle: '8:30' }, { valeur: '23:30', libelle: '23:30' },
  ]);
});

test('le résumé des règles d’un espace', () => {
  const cas = [
    [undefined, 'Urgent tout de suite, résumés matin et soir'],
    [{ soir: false }, 'Urgent tout de suite, résumé du matin'],
    [{ urgent: false, matin: false }, 'résumé du soir'],
    [{ muet: true, urgent: true }, 'En pause'],
    [{ urgent: false, matin: false, soir: false }, 'Rien'],
  ];
  for (const [regles, attendu] of cas) {
    const n = { espaces: regles ? { x: regles } : {} };
    assert.equal(resumeRegles(reglesEspace(n, 'x')), attendu, JSON.stringify(regles));
  }
});
