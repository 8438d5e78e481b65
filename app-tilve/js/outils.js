// Toolkit shared by the shell and every screen: building elements (never markup
// from text), French wording of dates and counts, the icon set and the space colours.

// ── Éléments et sélection ──

// ── Mots français : dates et nombres ──

// ── Couleurs des espaces ──

// ── Pictogrammes ──
