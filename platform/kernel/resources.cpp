/*
 * Keeps one string table per instance in a map behind a mutex; registering stores just the
 * caller's pointer, and a look-up walks that table up to its null text.
 */
#include "platform/kernel/resources.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/text_buffer.h"

namespace plat {
namespace {

std::mutex g_lock;
std::map<HINSTANCE, const StringResource*>& Tables() {
    static std::map<HINSTANCE, const StringResource*> tables;
    return tables;
}

}  // namespace

void RegisterStringTable(HINSTANCE instance, const StringResource* table) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Registering an instance again replaces its table.
    Tables()[instance] = table;
}

void UnregisterResources(HINSTANCE instance) {
    std::lock_guard<std::mutex> guard(g_lock);
    Tables().erase(instance);
}

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so a missing table or id leaves an empty string in the buffer.
    buffer[0] = '\0';
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Tables().find(instance);
    if (it == Tables().end()) return 0;
    for (const StringResource* s = it->second; s->text; ++s) {
        if (s->id != id) continue;
        return CopyTruncated(s->text, buffer, static_cast<size_t>(size));
    }
    return 0;
}

}  // namespace plat
