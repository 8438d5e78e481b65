// Screens of one space: loading blocks shared with the management screens,
// the home, the messages and the other space screens.

// ── Chargement, compteurs et lignes communes ──

// ── Accueil ──

// ── Messages ──

// ── Table des écrans ──
