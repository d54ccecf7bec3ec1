/*
 * Forwards every call on a device to the capture graph it owns. The graph may not exist yet:
 * SetVideoConfig builds it when needed, while the other calls without one report false or Failed,
 * or do nothing.
 */
#include "capture/capture_graph.h"
#include "capture/capture_kit.h"

namespace DShow {

CaptureDevice::CaptureDevice(bool createGraph) {
    if (createGraph) graph_ = std::make_unique<CaptureGraph>();
}

// Defined here, where CaptureGraph is a complete type, as destroying graph_ requires.
CaptureDevice::~CaptureDevice() = default;

bool CaptureDevice::IsReady() const { return graph_ && graph_->IsReady(); }

bool CaptureDevice::SetVideoConfig(VideoConfig* config) {
    // A device made without a graph builds it on first use.
    if (!graph_) graph_ = std::make_unique<CaptureGraph>();
    return graph_->SetVideoConfig(config);
}

bool CaptureDevice::ConnectFilters() { return graph_ && graph_->ConnectFilters(); }

StartResult CaptureDevice::Start() { return graph_ ? graph_->Start() : StartResult::Failed; }

void CaptureDevice::Stop() {
    if (graph_) graph_->Stop();
}

}  // namespace DShow
