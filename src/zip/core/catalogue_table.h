// Private to the catalogue: the built-in rows.
#ifndef QV_ZIP_CORE_CATALOGUE_TABLE_H
#define QV_ZIP_CORE_CATALOGUE_TABLE_H

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::zip::internal {

struct CatalogueRow {
  int32_t id;
  std::string_view text;
};

std::span<const CatalogueRow> CatalogueRows();
const CatalogueRow *FindCatalogueRow(int32_t id);

}  // namespace qv::zip::internal

#endif  // QV_ZIP_CORE_CATALOGUE_TABLE_H
