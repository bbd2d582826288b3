// The browser libraries that a page with scripts and styles inlines, stored
// in the program: each file's bytes (NUL-terminated) and their number. The
// sources are under assets/, turned into arrays at build time.
#pragma once

#include <cstdint>

namespace tarvex::w3 {

extern const char jquery_dataTables_css[];
extern const uint32_t jquery_dataTables_css_len;
extern const char vis_min_css[];
extern const uint32_t vis_min_css_len;
extern const char jquery_1_8_2_min_js[];
extern const uint32_t jquery_1_8_2_min_js_len;
extern const char jquery_dataTables_min_js[];
extern const uint32_t jquery_dataTables_min_js_len;
extern const char chart_min_js[];
extern const uint32_t chart_min_js_len;
extern const char vis_min_js[];
extern const uint32_t vis_min_js_len;

}  // namespace tarvex::w3
