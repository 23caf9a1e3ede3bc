// The display backend the window system mirrors its state to, as its parts
// reach it: the one set by plat::Start, or before that (and after plat::Stop)
// a null backend that refuses every window, so nothing here ever opens a
// display by itself.
//
// UI thread only. Replacing the backend is WindowSystem::setBackend's
// business: it also moves the message queue's wake (MessageQueue.h).
#pragma once

#include <memory>

#include "platform/display/Backend.h"
#include "platform/display/NullBackend.h"

namespace plat {

class BackendSlot {
public:
    Backend& get() { return m_backend ? *m_backend : static_cast<Backend&>(m_none); }
    const Backend& get() const { return m_backend ? *m_backend : static_cast<const Backend&>(m_none); }
    bool isSet() const { return m_backend != nullptr; }
    // Puts `backend` (may be null) in the slot and hands back the one it held.
    std::unique_ptr<Backend> replace(std::unique_ptr<Backend> backend) {
        std::swap(m_backend, backend);
        return backend;
    }

private:
    std::unique_ptr<Backend> m_backend;
    NullBackend m_none;
};

}  // namespace plat
