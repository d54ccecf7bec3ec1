// The bridge's named objects. Whatever fails leaves a trace and no bridge:
// the queue of the forwarder's own session works without it.
#include "frame_bridge/frame_bridge.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "common/win/trace.h"
#include "common/win/win_handles.h"
#include "frame_bridge/frame_bridge_block.h"
#include "frame_queue/frame_queue_block.h"

namespace {

// How often a side without its counterpart looks for it, and how long a
// bridge nobody reads is kept.
constexpr ULONGLONG look_every_ms = 1'000;
// Beats are compared about once a second and the limit must be exceeded, so with the last movement
// at 0 the checks at 1000, 2000 and 3000 keep the bridge and the one at 4000 lets it go.
constexpr ULONGLONG unread_for_ms = 3'000;

struct ViewUnmapper {
    void operator()(std::uint8_t* view) const {
        if (view != nullptr) UnmapViewOfFile(view);
    }
};
using MappedView = std::unique_ptr<std::uint8_t, ViewUnmapper>;

// The SID texts, SIDs and security descriptors that the Windows calls below hand out are all to be
// freed with LocalFree.
struct LocalFreer {
    void operator()(void* block) const { LocalFree(block); }
};
template <typename T>
using LocalBlock = std::unique_ptr<T, LocalFreer>;

// Gives 0 on failure, which the block check refuses as too small. The region is counted in whole
// pages, so it may be somewhat larger than the section asked for.
std::size_t view_size_of(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(view, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
}

// The process's user SID as SDDL text, or empty.
std::wstring process_user_sid_text() {
    HANDLE token_handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) {
        trace_win32_failure("OpenProcessToken for the frame bridge", GetLastError());
        return {};
    }
    const UniqueHandle token(token_handle);
    // The SID that TOKEN_USER points to is stored in the same buffer, so there is room for the
    // longest SID and one call is enough.
    alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid, &text)) {
        trace_win32_failure("the process's user for the frame bridge", GetLastError());
        return {};
    }
    // Frees the system's text only after the returned string has copied it.
    const LocalBlock<wchar_t> owned(text);
    return text;
}

// Empty for a null SID or a failed conversion; callers take that as a failure or as no match.
std::wstring sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
    const LocalBlock<wchar_t> owned(text);
    return text;
}

PSECURITY_DESCRIPTOR descriptor_from(const std::wstring& sddl, const char* what) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        trace_win32_failure(what, GetLastError());
        return nullptr;
    }
    return descriptor;
}

// The forwarder's announcement: owned by its user (whom a source lets
// write), full access for that user, SYSTEM and Administrators; any source,
// whatever account it runs as, may read who owns it and wait on it.
PSECURITY_DESCRIPTOR make_announcement_security(const std::wstring& user) {
    // The owner is named outright, since a token's default owner can be a group, and try_create
    // grants write access to whoever owns the event. The P in D:P keeps inherited entries out.
    return descriptor_from(L"O:" + user + L"D:P(A;;GA;;;" + user + L")(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120000;;;WD)",
                           "the security of a frame bridge announcement");
}

// The owner SID points into the descriptor, which therefore lives until the comparison is done. A
// failed query counts as another owner.
bool owner_is(HANDLE object, const std::wstring& user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const LocalBlock<void> owned(descriptor);
    return sid_text(owner) == user;
}

}  // namespace

void frame_bridge_section_name(std::int32_t instance, wchar_t (&name)[64]) {
    std::swprintf(name, 64, L"Global\\ZAVVirtualCamBridge_%d", static_cast<int>(instance));
}

// The longest name has 33 characters before the number and 11 for -2147483648, 44 in all, which
// fits the 64 with its terminator.
void frame_bridge_writer_event_name(std::int32_t instance, wchar_t (&name)[64]) {
    std::swprintf(name, 64, L"Global\\ZAVVirtualCamBridgeWriter_%d", static_cast<int>(instance));
}

// Both SIDs must convert, or no descriptor is made. In the label, NW, NR and NX keep processes
// below medium integrity from writing, reading and executing, whatever the access list grants.
PSECURITY_DESCRIPTOR make_bridge_security(PSID creator, PSID writer) {
    const std::wstring creator_text = sid_text(creator);
    const std::wstring writer_text = sid_text(writer);
    if (creator_text.empty() || writer_text.empty()) {
        trace_failure("the SIDs of a frame bridge", E_INVALIDARG);
        return nullptr;
    }
    // 0x7: SECTION_QUERY | SECTION_MAP_WRITE | SECTION_MAP_READ.
    return descriptor_from(
        L"D:P(A;;GA;;;" + creator_text + L")(A;;GA;;;SY)(A;;0x7;;;" + writer_text + L")S:(ML;;NWNRNX;;;ME)",
        "the security of a frame bridge");
}

// ---- forwarder side ----

struct FrameBridgeWriter {
    std::int32_t instance = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t interval = 0;
    // Held until close: a named event lasts only while a handle to it is open, and its mere
    // existence is the announcement. Nothing here signals it.
    UniqueHandle announcement;
    UniqueHandle section;
    MappedView view;
    FrameBridgeWriterSide side;
    // True only once section, view and side are all in place; try_attach sets it last.
    bool attached = false;
    // Tick count before which no look is made; 0 lets the first frame look at once.
    ULONGLONG next_look = 0;
    ULONGLONG next_beat_check = 0;
    std::uint32_t last_beat = 0;
    ULONGLONG beat_moved_at = 0;
};

namespace {

// The order matters: marking the queue stopped writes into the view, so it comes before the
// unmapping. Also clears up a half-made attachment, where there is no queue to stop yet.
void detach(FrameBridgeWriter& writer) {
    if (writer.attached) frame_bridge_writer_end(writer.side);
    writer.attached = false;
    writer.view.reset();
    writer.section.reset();
}

void try_attach(FrameBridgeWriter& writer, ULONGLONG now) {
    wchar_t name[64];
    frame_bridge_section_name(writer.instance, name);
    writer.section.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
    if (!writer.section) return;  // no source streams: the usual case
    // A length of 0 maps the whole section, whose real extent is then measured for the block check
    // instead of being assumed.
    writer.view.reset(
        static_cast<std::uint8_t*>(MapViewOfFile(writer.section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)));
    if (!writer.view) {
        trace_win32_failure("MapViewOfFile of a frame bridge", GetLastError());
        detach(writer);
        return;
    }
    if (!frame_bridge_writer_begin(writer.side, writer.view.get(), view_size_of(writer.view.get()), writer.width,
                                   writer.height, writer.interval)) {
        detach(writer);  // no bridge, or frames it cannot carry
        return;
    }
    writer.attached = true;
    // The present beat is only a starting point. Counting it as moved now gives the source the
    // full waiting time to show its first tick.
    writer.last_beat = frame_bridge_reader_beat(writer.view.get());
    writer.beat_moved_at = now;
    writer.next_beat_check = now + look_every_ms;
}

}  // namespace

FrameBridgeWriter* frame_bridge_writer_create(std::int32_t instance, std::uint32_t width, std::uint32_t height,
                                              std::int64_t interval) {
    const std::wstring user = process_user_sid_text();
    if (user.empty()) return nullptr;
    const LocalBlock<void> descriptor(make_announcement_security(user));
    if (!descriptor) return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    wchar_t name[64];
    frame_bridge_writer_event_name(instance, name);
    // When the event exists already, CreateEventW still succeeds but ignores the security passed
    // in, so a valid handle alone does not prove whose announcement it is. Each early return below
    // closes the handle again.
    UniqueHandle announcement(CreateEventW(&attributes, TRUE, FALSE, name));
    if (!announcement) {
        trace_win32_failure("CreateEventW of a frame bridge announcement", GetLastError());
        return nullptr;
    }
    // An announcement that exists already is another forwarder's of this
    // user (its queue would have refused us) or another user's: theirs.
    if (GetLastError() == ERROR_ALREADY_EXISTS && !owner_is(announcement.get(), user)) {
        return nullptr;
    }
    auto* writer = new (std::nothrow) FrameBridgeWriter;
    if (writer == nullptr) return nullptr;
    writer->instance = instance;
    writer->width = width;
    writer->height = height;
    writer->interval = interval;
    writer->announcement = std::move(announcement);
    return writer;
}

void frame_bridge_writer_forward(FrameBridgeWriter* writer, const std::uint8_t* frame, std::int64_t timestamp) {
    if (writer == nullptr || frame == nullptr) return;
    const ULONGLONG now = GetTickCount64();
    if (!writer->attached) {
        if (now < writer->next_look) return;
        // Set before the attempt, so that failed looks are spaced out too. With a successful one,
        // the frame at hand is already written into the new bridge.
        writer->next_look = now + look_every_ms;
        try_attach(*writer, now);
        if (!writer->attached) return;
    }
    frame_bridge_writer_write(writer->side, frame, timestamp);
    if (now >= writer->next_beat_check) {
        writer->next_beat_check = now + look_every_ms;
        const std::uint32_t beat = frame_bridge_reader_beat(writer->view.get());
        // Any difference counts as life, so the counter may wrap. After a detach, next_look has
        // long passed and the next frame looks for a bridge again.
        if (beat != writer->last_beat) {
            writer->last_beat = beat;
            writer->beat_moved_at = now;
        } else if (now - writer->beat_moved_at > unread_for_ms) {
            // Its source stopped or died: let the section go with it.
            detach(*writer);
        }
    }
}

bool frame_bridge_writer_attached(const FrameBridgeWriter* writer) {
    return writer != nullptr && writer->attached;
}

// Detaching first lets an attached reader see the queue as stopped; deleting the writer then
// closes the announcement, so this handle no longer keeps it alive.
void frame_bridge_writer_close(FrameBridgeWriter* writer) {
    if (writer == nullptr) return;
    detach(*writer);
    delete writer;
}

// ---- source side ----

struct FrameBridgeReader {
    std::int32_t instance = 0;
    // Set means that a bridge is made or opened; poll looks no further while it is. Whether a
    // writer's queue is attached is told by side.attached instead.
    UniqueHandle section;
    MappedView view;
    FrameBridgeReaderSide side;
    ULONGLONG next_look = 0;
};

namespace {

void try_create(FrameBridgeReader& reader) {
    wchar_t name[64];
    frame_bridge_writer_event_name(reader.instance, name);
    // Asks only for the right to read the owner. The handle closes on return, as keeping it would
    // hold the announcement open after its forwarder has gone.
    const UniqueHandle announcement(OpenEventW(READ_CONTROL, FALSE, name));
    if (!announcement) return;  // no forwarder: the usual case
    PSID writer = nullptr;
    PSECURITY_DESCRIPTOR announcement_security = nullptr;
    if (GetSecurityInfo(announcement.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &writer, nullptr, nullptr,
                        nullptr, &announcement_security) != ERROR_SUCCESS) {
        trace_win32_failure("GetSecurityInfo of a frame bridge announcement", GetLastError());
        return;
    }
    // The writer SID points into this descriptor, so it must outlive make_bridge_security.
    const LocalBlock<void> owned_announcement(announcement_security);
    PSID creator = nullptr;
    LocalBlock<void> creator_sid;
    {
        const std::wstring text = process_user_sid_text();
        if (text.empty() || !ConvertStringSidToSidW(text.c_str(), &creator)) return;
        creator_sid.reset(creator);
    }
    const LocalBlock<void> descriptor(make_bridge_security(creator, writer));
    if (!descriptor) return;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    frame_bridge_section_name(reader.instance, name);
    // Backed by the paging file, a new section starts zero-filled, as the block's init expects:
    // generation 0 means no writer yet.
    reader.section.reset(
        CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, frame_bridge_section_size(), name));
    if (!reader.section) {
        // Without SeCreateGlobalPrivilege (a source in an app of the
        // forwarder's own session, which reads the queue itself).
        trace_win32_failure("CreateFileMappingW of a frame bridge", GetLastError());
        return;
    }
    // Read before MapViewOfFile can change the last error. A section that existed keeps its
    // header, because init would set the generation and beat of a running bridge back to 0.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    reader.view.reset(
        static_cast<std::uint8_t*>(MapViewOfFile(reader.section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)));
    if (!reader.view) {
        trace_win32_failure("MapViewOfFile of a frame bridge", GetLastError());
        // Without a view the section must go too, or poll would take the bridge as made and never
        // try again.
        reader.section.reset();
        return;
    }
    if (created) frame_bridge_block_init(reader.view.get());
    frame_bridge_reader_init(reader.side, reader.view.get(), view_size_of(reader.view.get()));
}

}  // namespace

FrameBridgeReader* frame_bridge_reader_create(std::int32_t instance) {
    auto* reader = new (std::nothrow) FrameBridgeReader;
    if (reader != nullptr) reader->instance = instance;
    return reader;
}

// Once the section is held, the announcement is not looked at again. A forwarder that ends leaves
// the bridge in place, and the next one is noticed by its new generation.
FrameQueueState frame_bridge_reader_poll(FrameBridgeReader* reader) {
    if (reader == nullptr) return FrameQueueState::Unavailable;
    if (!reader->section) {
        const ULONGLONG now = GetTickCount64();
        if (now < reader->next_look) return FrameQueueState::Unavailable;
        reader->next_look = now + look_every_ms;
        try_create(*reader);
        if (!reader->section) return FrameQueueState::Unavailable;
    }
    return frame_bridge_reader_state(reader->side);
}

FrameQueueInfo frame_bridge_reader_info(FrameBridgeReader* reader) {
    return reader != nullptr && reader->side.attached ? frame_queue_block_info(reader->side.queue) : FrameQueueInfo{};
}

// Reads only after a poll has attached the queue; before that it returns false and leaves the
// failure untouched. A local takes the time when the caller wants none.
bool frame_bridge_reader_read(FrameBridgeReader* reader, const FrameScaler& scaler, std::uint8_t* destination,
                              std::size_t destination_size, FrameQueueReadFailure* failure, std::int64_t* timestamp) {
    if (reader == nullptr || !reader->side.attached) return false;
    std::int64_t taken = 0;
    return frame_queue_block_read(reader->side.queue, scaler, destination, destination_size,
                                  timestamp != nullptr ? timestamp : &taken, failure);
}

void frame_bridge_reader_release(FrameBridgeReader* reader) {
    if (reader == nullptr) return;
    // The side points into the view, so it is cleared before the unmapping. The reader stays
    // usable: with next_look at 0, the next poll looks for a forwarder at once.
    reader->side = {};
    reader->view.reset();
    reader->section.reset();
    reader->next_look = 0;
}

void frame_bridge_reader_close(FrameBridgeReader* reader) {
    frame_bridge_reader_release(reader);
    delete reader;
}
