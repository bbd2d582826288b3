/*
 * Declares two int64 settings, with defaults of 1000 and 10000 given as text, and hands them to
 * the flag library as one table when RegisterElasticFlags is called.
 */
#include "quelby/server/data/elastic/data_elastic_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::data::elastic {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_es_max_page_size", goflag::FlagType::kInt64, "1000",
     "Max results returned from the search result by default."},
    {"quelby_es_max_search_size", goflag::FlagType::kInt64, "10000",
     "Max results in an ElasticSearch result."},
};
} // namespace

void RegisterElasticFlags() { goflag::RegisterFlagTable(kFlags); }

} // namespace quelby::server::data::elastic
