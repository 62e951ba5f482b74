// Stand-in for the SID voice visualizers' feed; replaced by the visualizers.
#include "standins/standins.h"

void feedVisualizerScopes() {}
