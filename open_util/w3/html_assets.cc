// Each .inc is written by the build from the file of the same name under
// assets/ (see CMakeLists.txt); the length leaves out the closing NUL.
#include "open_util/w3/html_assets.h"

#include "open_util/w3/jquery_dataTables_css.inc"
#include "open_util/w3/vis_min_css.inc"
#include "open_util/w3/jquery_1_8_2_min_js.inc"
#include "open_util/w3/jquery_dataTables_min_js.inc"
#include "open_util/w3/chart_min_js.inc"
#include "open_util/w3/vis_min_js.inc"

namespace tarvex::w3 {

const uint32_t jquery_dataTables_css_len = sizeof(jquery_dataTables_css) - 1;
const uint32_t vis_min_css_len = sizeof(vis_min_css) - 1;
const uint32_t jquery_1_8_2_min_js_len = sizeof(jquery_1_8_2_min_js) - 1;
const uint32_t jquery_dataTables_min_js_len = sizeof(jquery_dataTables_min_js) - 1;
const uint32_t chart_min_js_len = sizeof(chart_min_js) - 1;
const uint32_t vis_min_js_len = sizeof(vis_min_js) - 1;

}  // namespace tarvex::w3
