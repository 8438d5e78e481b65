// A space's plan: the entries the site sends, or its parts sorted into six fixed
// entries, and which screen of this app a pane opens.

const ENTREES = [
  { cle: 'accueil', nom: 'Accueil', icone: 'maison' },
  { cle: 'site', nom: 'Mon site', icone: 'crayon' },
  { cle: 'messages', nom: 'Messages et contacts', icone: 'bulle' },
  { cle: 'boutique', nom: 'Boutique', icone: 'boutique' },
  { cle: 'projets', nom: 'Projets', icone: 'taches' },
  { cle: 'reglages', nom: 'Réglages', icone: 'reglages' },
];

const ANCIENS = {
  piloter: 'accueil', accueil: 'accueil',
  contenu: 'site', apparence: 'site', 'mon site': 'site',
  relation: 'messages', 'messages et contacts': 'messages',
  boutique: 'boutique',
  gestion: 'projets', association: 'projets', projets: 'projets',
  reglages: 'reglages', réglages: 'reglages',
};

// The pane's path below the management folder; empty when the address is not absolute.
// Exported for its tests.
export function cheminDe(lien) {
  let u;
  try {
    u = new URL(String(lien));
  } catch {
    return '';
  }
  return u.pathname.replace(/^\/[^/]+/, '') || '/';
}

export function planDe(d) {
  if (Array.isArray(d?.entrees) && d.entrees.length) return d.entrees;
  const volets = new Map(ENTREES.map((x) => [x.cle, []]));
  for (const p of Array.isArray(d?.parties) ? d.parties : []) {
    const entree = Object.hasOwn(ANCIENS, String(p?.groupe ?? '').toLowerCase()) ? ANCIENS[String(p.groupe).toLowerCase()] : 'site';
    volets.get(entree).push({
      chemin: cheminDe(p.lien), nom: p.nom, icone: p.icone, lien: p.lien,
      badge: Number(p.badge) || null, desc: '', action: '', groupe: '', site: false,
    });
  }
  return ENTREES.filter((x) => volets.get(x.cle).length).map((x) => {
    const liste = volets.get(x.cle);
    const somme = liste.reduce((s, v) => s + (v.badge || 0), 0);
    return { ...x, badge: somme || null, resume: [], volets: liste };
  });
}

const ROUTES = {
  '/aujourdhui': { ecran: 'accueil' },
  '/messages': { ecran: 'messages' },
  '/gestion/projets': { ecran: 'projets' },
  '/options': { ecran: 'options' },
  '/gestion/moi': { ecran: 'preferences' },
  '/aide': { assistant: true },
};

export function natif(v) {
  if (v?.action === 'nouveau-projet') return { ajout: 'projet' };
  if (v?.site === true) return null;
  const chemin = String(v?.chemin ?? '');
  if (Object.hasOwn(ROUTES, chemin)) return { p: {}, ...ROUTES[chemin] };
  const projet = /^\/gestion\/projets\/(\d+)$/.exec(chemin);
  return projet ? { ecran: 'projet', p: { id: projet[1] } } : null;
}
