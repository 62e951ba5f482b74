// Stand-in for the SID voice visualizers' feed; replaced by the visualizers.
#include "standins/standins.h"

void feedVisualizerScopes() {}

// No channels yet: captured sound is dropped.
ScopeBuffer* scopeChannelBuffer(uint32_t channel) {
  (void)channel;
  return nullptr;
}

void scopePushFrame(ScopeBuffer* buffer, const float values[5], bool removeDc) {
  (void)buffer;
  (void)values;
  (void)removeDc;
}

std::atomic<double> gVisualizerOutputScale{1.0};
