// The preview's quad mapping in eight double lanes of AVX-512.

#include "Avx512Lanes.h"
#include "QuadPreviewMapping.h"

#define PREVIEW_RUN_NAME MapQuadPreviewRunAvx512
#include "QuadPreviewRunVector.inc"
