// The "plus" screen module: app screens and building blocks that other screens
// place (the task checkbox, the offline-queue banner and sheet, voice notes).

// ── Table des écrans ──

export const ECRANS_PLUS = {};
