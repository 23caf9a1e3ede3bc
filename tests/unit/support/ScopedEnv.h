// Sets (or, with nullopt, unsets) variables for a scope and puts back what
// was there.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
public:
    // Each old value is saved before its variable changes. tzset() makes the C library take up a
    // TZ among the variables at once, here and again after the restore.
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = ::getenv(name.c_str());
            m_old[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : m_old) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // nullopt records that a variable was not set, which is not the same as set but empty: the
    // destructor unsets the one and writes the other back.
    std::map<std::string, std::optional<std::string>> m_old;
};

}  // namespace testsupport
