#pragma once

#include "l10n/text_pair.h"

namespace velorin {

// What the user is told of cached files that a sign-out or the deletion of
// all data could not delete, after the rest went.
namespace files_left_texts {

inline constexpr TextPair kAfterSignOut{
    "Signed out. These cached files could not be deleted; you can delete them yourself:",
    "Odhlášeno. Tyto soubory z mezipaměti se nepodařilo smazat, můžeš je smazat ručně:"};
inline constexpr TextPair kAfterDeletingAllData{
    "All data has been deleted except these cached files, which could not be deleted; you can delete them "
    "yourself:",
    "Všechna data byla smazána kromě těchto souborů z mezipaměti, které se nepodařilo smazat; můžeš je smazat "
    "ručně:"};
// %1: how many more files; %2: the folders they lie in.
inline constexpr TextPair kNotListed{"Further files not listed: %1 (in %2)",
                                     "Další nevypsané soubory: %1 (v %2)"};
inline constexpr TextPair kOk{"OK", "OK"};

} // namespace files_left_texts

} // namespace velorin
