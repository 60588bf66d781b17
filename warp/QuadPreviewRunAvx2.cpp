// The preview's quad mapping in four double lanes of AVX2.

#include "Avx2Lanes.h"
#include "QuadPreviewMapping.h"

#define PREVIEW_RUN_NAME MapQuadPreviewRunAvx2
#include "QuadPreviewRunVector.inc"
