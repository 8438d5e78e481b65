export const carre = (n) => n * n;
