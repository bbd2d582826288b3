// Key-management server configurations; the view is header-only.
#include "configs/data/kms_config.h"
