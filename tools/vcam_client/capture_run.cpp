/*
 * Runs one capture through a DirectShow graph and gathers what arrived into the caller's outcome.
 * run_capture lets choose_format settle the source pin's format before anything is connected, then
 * joins that pin directly to a sink whose callback feeds a SampleCollector. The collector records
 * samples on the streaming thread and sets an event once the requested number is in. The calling
 * thread waits for that event or the time-out, stops the graph, shuts the sink down, and only then
 * moves the collected fields out. Failures leave a code and a text in the outcome.
 */
#include "tools/vcam_client/capture_run.h"

#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "common/win/com_util.h"
#include "common/win/win_handles.h"
#include "common/win/performance_clock.h"
#include "capture/device_enumeration.h"
#include "capture/sink_filter.h"
#include "tools/vcam_client/client_exit.h"
#include "tools/vcam_client/client_options.h"
#include "tools/vcam_client/frame_to_bgr.h"

using Microsoft::WRL::ComPtr;

namespace {

double performance_seconds() {
    // The clock's count is taken in units of 100 ns, so 25,000,000 becomes 2.5 seconds.
    return static_cast<double>(performance_clock_now()) / 1e7;
}

// What the sink's handler gathers. The handler runs on the source's
// streaming thread while the main thread waits on `done`; the main thread
// reads the fields only after the sink has been shut down.
struct SampleCollector {
    explicit SampleCollector(const CaptureRequest& request) : request(request) {
        // Room for every requested entry is taken here, so push_back in the handler never has to
        // reallocate on the streaming thread.
        times.reserve(static_cast<std::size_t>(request.frames));
    }

    void on_sample(const DShow::SinkSample& sample) {
        // The source may deliver more samples before the graph stops. With 30 frames asked for,
        // the 31st returns here and leaves the times, the formats and the kept bytes as the 30th
        // left them.
        if (times.size() >= static_cast<std::size_t>(request.frames)) return;
        // The type is parsed again only when it changes or while none is known, so after a failed
        // parse each later sample tries again. Until one succeeds, the samples are recorded with
        // an Unknown format and interval 0.
        if (sample.media_type_changed || !format_known) {
            DShow::VideoFormat parsed;
            format_known = sample.media_type != nullptr && DShow::parse_video_media_type(*sample.media_type, &parsed);
            current_format = format_known ? parsed : DShow::VideoFormat{PixelFormat::Unknown, 0, 0, 0};
            if (sample.media_type_changed) ++media_type_changes;
        }
        const double now = performance_seconds();
        // This has to come before the push_back below: an empty list is what marks the first
        // sample.
        if (times.empty()) first_arrival = now;
        last_arrival = now;

        SampleTimes entry;
        entry.has_times = sample.has_start_time;
        entry.start = sample.start_time;
        entry.interval = current_format.interval;
        // Taken before the push_back, so samples count from 0, as save_index does.
        const std::int64_t index = static_cast<std::int64_t>(times.size());
        times.push_back(entry);

        // Once a differing byte is found the check is over, so the grey_break fields describe the
        // first one in the stream. An offset equal to the length means that the whole sample was
        // 127.
        if (request.check_grey && grey) {
            const std::size_t offset = first_byte_other_than(sample.data, sample.length, 127);
            if (offset != sample.length) {
                grey = false;
                grey_break_sample = index;
                grey_break_offset = offset;
                grey_break_value = sample.data[offset];
            }
        }
        // The last sample is not known until it arrives: keep each one, in a
        // buffer that only grows, so the copy is the only per-sample cost.
        if (request.keep_sample && (request.save_index < 0 || request.save_index == index)) {
            // With save_index -1 each sample replaces the one before: after 30 samples index 29 is
            // left, and after a time-out with 12 received, index 11.
            kept_index = index;
            kept_format = current_format;
            kept_bytes.assign(sample.data, sample.data + sample.length);
        }
        // Signalled last, when all fields of the final sample are written. The guard at the top
        // lets the count reach this value only once.
        if (times.size() == static_cast<std::size_t>(request.frames)) SetEvent(done.get());
    }

    // A copy, so a handler that outlives run_capture does not refer to the caller's request.
    const CaptureRequest request;
    // Manual reset and unset at first. Once set it stays set, so a count reached before the wait
    // begins still ends that wait at once.
    UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool format_known = false;
    DShow::VideoFormat current_format;
    std::size_t media_type_changes = 0;
    std::vector<SampleTimes> times;
    double first_arrival = 0.0;
    double last_arrival = 0.0;
    bool grey = true;
    std::int64_t grey_break_sample = -1;
    std::size_t grey_break_offset = 0;
    std::uint8_t grey_break_value = 0;
    std::int64_t kept_index = -1;
    DShow::VideoFormat kept_format;
    std::vector<std::uint8_t> kept_bytes;
};

// The text is always "0x" and eight digits, for example 0x80004005 for E_FAIL; with the terminator
// that is 11 of the 16 bytes.
std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string describe_request(const CaptureRequest& request) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // `" " + std::to_string(...)`.
    std::string text = request.format == PixelFormat::Any ? "any format" : client_format_name(request.format);
    // A size of 0 x 0 means any size and is left out of the text.
    if (request.width != 0 || request.height != 0) {
        text += ' ';
        text += std::to_string(request.width);
        text += 'x';
        text += std::to_string(request.height);
    }
    return text;
}

std::string describe_offered(const std::vector<OfferedFormat>& offered) {
    if (offered.empty()) return "nothing";
    std::string text;
    for (const OfferedFormat& entry : offered) {
        if (!text.empty()) text += ", ";
        text += describe_video_format(entry.format);
    }
    return text;
}

// Returns nothing, so run_capture, itself void, can write "return fail(...)" and leave in one
// statement. A later call replaces the code and text of an earlier one.
void fail(CaptureOutcome& outcome, int code, std::string error) {
    outcome.code = code;
    outcome.error = std::move(error);
}

// A format asked for without a size: at the size and rate the pin is at
// (a camera's own, where it has one), when the pin offers it so.
bool set_current_size(IAMStreamConfig* config, PixelFormat format) {
    // GetFormat allocates the structure and leaves it to the caller to free; `owned` holds it
    // through every return below.
    AM_MEDIA_TYPE* current = nullptr;
    if (FAILED(config->GetFormat(&current)) || current == nullptr) return false;
    const DShow::TaskMemMediaType owned(current);
    DShow::VideoFormat at;
    DShow::MediaType wanted;
    // Only the pixel format is exchanged; size and interval stay. A pin at 1280x720 in NV12, asked
    // for YUY2, is tried with 1280x720 YUY2 at the same interval. False is no failure of the run:
    // the caller goes on to the list.
    if (!DShow::parse_video_media_type(*owned, &at) ||
        !DShow::build_video_media_type(format, at.width, at.height, at.interval, &wanted)) {
        return false;
    }
    return SUCCEEDED(config->SetFormat(wanted.get()));
}

// Picks the requested entry of the pin's list and makes it the pin's format.
// False with the outcome's failure set.
bool choose_format(IPin* pin, const CaptureRequest& request, CaptureOutcome& outcome) {
    ComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.GetAddressOf())))) {
        // A pin that cannot be configured still serves a request without wishes, in whatever
        // format it connects with.
        if (request.format == PixelFormat::Any && request.width == 0) return true;
        fail(outcome, kExitFormatNotOffered, "the capture pin offers no choice of format (no IAMStreamConfig)");
        return false;
    }
    // The list is read even when nothing has to be chosen, because outcome.offered is part of the
    // result and also feeds the error text below.
    const HRESULT read = read_offered_formats(config.Get(), outcome.offered);
    if (FAILED(read)) {
        fail(outcome, kExitGraphFailed, "reading the offered formats failed (" + hresult_text(read) + ")");
        return false;
    }
    if (request.format == PixelFormat::Any && request.width == 0) return true;
    // Tried before the list, so that the current size wins over another entry of the same format.
    // A refusal falls through to the search without setting an error.
    if (request.width == 0 && request.height == 0 && set_current_size(config.Get(), request.format)) return true;
    const int chosen = choose_offered_format(outcome.offered, request.format, request.width, request.height);
    if (chosen < 0) {
        fail(outcome, kExitFormatNotOffered,
             "format not offered: " + describe_request(request) + " (offered: " + describe_offered(outcome.offered) +
                 ")");
        return false;
    }
    const OfferedFormat& entry = outcome.offered[static_cast<std::size_t>(chosen)];
    // SetFormat takes a non-const pointer by the interface's old signature;
    // it only reads the type.
    AM_MEDIA_TYPE type = entry.media_type.get();
    const HRESULT hr = config->SetFormat(&type);
    if (FAILED(hr)) {
        fail(outcome, kExitFormatNotOffered,
             "the device refused the format " + describe_video_format(entry.format) + " (" + hresult_text(hr) + ")");
        return false;
    }
    return true;
}

// Decides which types the sink takes. One that does not parse, or whose frame size the client
// cannot compute (0), is refused even when any format will do; with a format requested, that
// format alone passes.
bool acceptable_type(const AM_MEDIA_TYPE& type, PixelFormat wanted) {
    DShow::VideoFormat format;
    if (!DShow::parse_video_media_type(type, &format)) return false;
    if (client_frame_size(format.format, format.width, format.height) == 0) return false;
    return wanted == PixelFormat::Any || format.format == wanted;
}

}  // namespace

void run_capture(IBaseFilter* source, const CaptureRequest& request, CaptureOutcome& outcome) {
    // Clears whatever an earlier run left, so a reused outcome cannot show old samples or an old
    // error.
    outcome = CaptureOutcome{};
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph.GetAddressOf()));
    if (FAILED(hr)) return fail(outcome, kExitGraphFailed, "no filter graph (" + hresult_text(hr) + ")");
    hr = graph->AddFilter(source, L"Camera");
    if (FAILED(hr))
        return fail(outcome, kExitGraphFailed, "the camera did not join the graph (" + hresult_text(hr) + ")");

    const ComPtr<IPin> output = DShow::find_capture_pin(source);
    if (!output) return fail(outcome, kExitGraphFailed, "the camera has no output pin");
    if (!choose_format(output.Get(), request, outcome)) return;

    // The collector outlives the sink's last handler call: Shutdown below
    // guarantees that, the shared pointer keeps it safe should the graph
    // hold the sink longer.
    auto collector = std::make_shared<SampleCollector>(request);
    // Without the event the wait below could not learn that the count was reached, so this ends
    // the run before the graph is built further.
    if (collector->done.get() == nullptr) return fail(outcome, kExitGraphFailed, "no event for the wait");
    DShow::SinkFilterOptions options;
    options.filter_name = L"Client sink";
    const PixelFormat wanted = request.format;
    options.accept = [wanted](const AM_MEDIA_TYPE& type) { return acceptable_type(type, wanted); };
    options.on_sample = [collector](const DShow::SinkSample& sample) { collector->on_sample(sample); };
    const ComPtr<DShow::SinkFilter> sink = DShow::SinkFilter::Create(std::move(options));
    if (!sink) return fail(outcome, kExitGraphFailed, "no sink filter (out of memory)");
    // Whatever path leaves this function, no handler call may follow it.
    struct SinkShutdown {
        // The guard is declared after `sink` and so destroyed before it, which keeps this raw
        // pointer valid. On the path that runs to the end Shutdown is called twice, explicitly and
        // then from here, so it must tolerate a second call.
        DShow::SinkFilter* sink;
        ~SinkShutdown() { sink->Shutdown(); }
    } shutdown{sink.Get()};

    hr = graph->AddFilter(sink.Get(), L"Client sink");
    if (FAILED(hr))
        return fail(outcome, kExitGraphFailed, "the sink did not join the graph (" + hresult_text(hr) + ")");
    // ConnectDirect puts no other filter between the pins. The null type leaves it to the two pins
    // to agree on one, subject to the accept callback.
    hr = graph->ConnectDirect(output.Get(), sink->InputPin(), nullptr);
    if (FAILED(hr))
        return fail(outcome, kExitGraphFailed,
                    "the camera's pin did not connect to the sink (" + hresult_text(hr) +
                        "); the sink takes NV12, I420 and YUY2");

    DShow::MediaType connection;
    // The connected type is for the report only: if it cannot be read or parsed, `connected` stays
    // false and the capture goes on.
    if (SUCCEEDED(output->ConnectionMediaType(connection.get())))
        outcome.connected = DShow::parse_video_media_type(*connection.get(), &outcome.connection);

    ComPtr<IMediaControl> control;
    hr = graph.As(&control);
    if (FAILED(hr)) return fail(outcome, kExitGraphFailed, "the graph has no IMediaControl (" + hresult_text(hr) + ")");
    hr = control->Run();
    if (FAILED(hr)) {
        // A failed Run can leave some filters already started, so the graph is stopped all the
        // same.
        control->Stop();
        return fail(outcome, kExitGraphFailed, "the graph did not run (" + hresult_text(hr) + ")");
    }
    // The result of the wait is not needed: the number of samples received decides below, so one
    // that arrives just after the time-out still counts.
    WaitForSingleObject(collector->done.get(), static_cast<DWORD>(request.timeout_ms));
    control->Stop();
    // Must come before the fields are read; the guard's own call at the end of the function would
    // be too late for that.
    sink->Shutdown();

    // The sink is shut down: the handler has returned for good, so the
    // collector's fields are this thread's alone from here on.
    SampleCollector& c = *collector;
    outcome.times = std::move(c.times);
    outcome.last_format = c.current_format;
    // The time between the first and last arrival covers one interval fewer than there are
    // samples: 30 samples span 29. With none or one it is 0.
    outcome.arrival_seconds = c.last_arrival - c.first_arrival;
    outcome.media_type_changes = c.media_type_changes;
    outcome.grey = c.grey;
    outcome.grey_break_sample = c.grey_break_sample;
    outcome.grey_break_offset = c.grey_break_offset;
    outcome.grey_break_value = c.grey_break_value;
    outcome.kept_index = c.kept_index;
    outcome.kept_format = c.kept_format;
    outcome.kept_bytes = std::move(c.kept_bytes);
    // Checked after the outcome is filled, so a short run, say 12 of 30 samples, still hands over
    // everything that arrived along with the failure.
    if (outcome.times.size() < static_cast<std::size_t>(request.frames)) {
        fail(outcome, kExitTooFewSamples,
             "received " + std::to_string(outcome.times.size()) + " of " + std::to_string(request.frames) +
                 " samples within " + std::to_string(request.timeout_ms) + " ms");
    }
}
