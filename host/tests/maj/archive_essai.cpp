/*
 * Turns a list of entries into the bytes of a gzip-compressed tar, with libarchive writing into
 * one fixed buffer. Each entry gives a header, in list order, and a non-empty regular file adds
 * its bytes after it.
 */
#include "archive_essai.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace tilver::essai {

std::vector<std::uint8_t> archive_tgz(const std::vector<EntreeArchive>& entrees) {
  // 1 << 22 bytes is 4 MiB; libarchive keeps this pointer until the close, so the vector must not
  // be resized before then.
  std::vector<std::uint8_t> sortie(1 << 22);
  std::size_t utilise = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_memory(a, sortie.data(), sortie.size(), &utilise) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entrees) {
    archive_entry* x = archive_entry_new();
    archive_entry_set_pathname(x, e.chemin.c_str());
    archive_entry_set_perm(x, e.mode);
    switch (e.type) {
      using T = EntreeArchive::Type;
      case T::fichier:
        archive_entry_set_filetype(x, AE_IFREG);
        // The tar header states the length, so it must be set before the header is written.
        archive_entry_set_size(x, static_cast<la_int64_t>(e.contenu.size()));
        break;
      case T::dossier:
        archive_entry_set_filetype(x, AE_IFDIR);
        break;
      case T::lien:
        archive_entry_set_filetype(x, AE_IFLNK);
        archive_entry_set_symlink(x, e.contenu.c_str());
        break;
      case T::lien_dur:
        archive_entry_set_filetype(x, AE_IFREG);
        archive_entry_set_hardlink(x, e.contenu.c_str());
        break;
      case T::fifo:
        archive_entry_set_filetype(x, AE_IFIFO);
        break;
      case T::caractere:
        archive_entry_set_filetype(x, AE_IFCHR);
        archive_entry_set_rdev(x, 0x0103);
        break;
    }
    archive_write_header(a, x);
    // Links carry contenu in their header as the target, so it is not written again as data.
    if (e.type == EntreeArchive::Type::fichier && !e.contenu.empty())
      archive_write_data(a, e.contenu.data(), e.contenu.size());
    archive_entry_free(x);
  }
  // Closing flushes the end of the tar and gzip streams, so utilise is final only afterwards.
  archive_write_close(a);
  archive_write_free(a);
  sortie.resize(utilise);
  return sortie;
}

}  // namespace tilver::essai
