// The deleter of a std::unique_ptr that owns an opaque record its module
// ends through a free function: std::unique_ptr<Queue, Closer<queue_close>>.
#pragma once

template <auto Close>
struct Closer {
    template <typename T>
    void operator()(T* object) const {
        Close(object);
    }
};
