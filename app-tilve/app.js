// Shell of the TILVER app: the context A, start-up, the registry and navigation,
// the frame, the overlays and linking. One section per role; each section adds
// its operations to A.

// ── Contexte, préférences et démarrage ──

// ── Navigation ──

// ── Cadre : en-tête, barre du bas, panneau latéral, sélecteur ──

// ── Feuilles, toasts, bandeau et chargement ──

// ── Reliure et espace web ──

// ── Lancement ──
