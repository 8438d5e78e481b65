#pragma once
// After a crash: what an interrupted update or Documents write left behind.

namespace tilver {

// Puts right a swap an interrupted update left half done, then removes the leftover temporary
// folders and files beside the install folder and in the folders the page writes in; those another
// running instance still holds stay. Called once at start-up, before anything uses the install folder.
void nettoyer_apres_arret();

}  // namespace tilver
