#include "framework/FailureReport.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <typeinfo>

#include "framework/CException.h"
#include "framework/COleDispatchException.h"
#include "platform/tell/Tell.h"

namespace {

std::string Demangle(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// What the operator reads first: the failure's own words, or, for one that
// brings none, that something failed unexpectedly.
std::string Said(const FailureReport::Description& d) {
    return d.text != "-" ? d.text : "an unexpected failure, of a kind that tells no more";
}

// A failure's words with what ran out, when that was it.
std::string WithShortage(const std::string& text, const plat::Shortage& s) {
    return s ? text + ": " + s.words + " — " + s.cure : text;
}

}  // namespace

FailureReport::Description FailureReport::Describe(const std::exception_ptr& failure) {
    Description d;
    try {
        std::rethrow_exception(failure);
    } catch (const COleDispatchException& e) {
        d = {Demangle(typeid(e)), e.GetErrorCode(), e.what(), static_cast<const char*>(e.m_strSource)};
    } catch (const CException& e) {
        d = {Demangle(typeid(e)), e.GetErrorCode(), e.what(), {}};
    } catch (const std::system_error& e) {
        const int value = e.code().value();
        const bool errnoValue = e.code().category() == std::generic_category() ||
                                e.code().category() == std::system_category();
        d = {Demangle(typeid(e)),
             std::string(e.code().category().name()) + " " + std::to_string(value),
             WithShortage(e.what(), errnoValue ? plat::ShortageOf(value) : plat::Shortage{}),
             {}};
    } catch (const std::bad_alloc& e) {
        d = {Demangle(typeid(e)), "-", WithShortage("out of memory", plat::ShortageOf(ENOMEM)), {}};
    } catch (const std::exception& e) {
        d = {Demangle(typeid(e)), "-", e.what(), {}};
    } catch (const char* text) {
        d = {"const char*", "-", text != nullptr ? text : "-", {}};
    } catch (const std::string& text) {
        d = {"std::string", "-", text, {}};
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        d = {t != nullptr ? Demangle(*t) : std::string("unknown exception"), "-", "-", {}};
    }
    if (d.text.empty()) d.text = "-";
    return d;
}

void FailureReport::Report(const char* where, const std::exception_ptr& failure) noexcept {
    if (!failure) return;
    try {
        const Description d = Describe(failure);
        plat::Message m;
        m.part = plat::Part::fromKey(d.part);
        m.severity = plat::Severity::Error;
        m.text = Said(d);
        m.where = where != nullptr ? where : "";
        m.code = d.type + " " + d.code;
        plat::Tell(m);
    } catch (...) {
        // Nothing is left to tell it with: the failure goes unreported
        // rather than out of the catch block it is reported from.
    }
}

void FailureReport::Flush() noexcept {
    try {
        plat::SummariseRepeats();
    } catch (...) {
    }
}

void FailureReport::Forget() noexcept {
    try {
        plat::ForgetTold();
    } catch (...) {
    }
}

FailureReport& FailureReport::Global() {
    static FailureReport report;
    return report;
}

void ReportHandlerFailure(const char* where, const std::exception_ptr& failure) noexcept {
    FailureReport::Global().Report(where, failure);
}

// Outside a catch block current_exception gives null, and Report then returns without a line.
void ReportHandlerFailure(const char* where) noexcept { ReportHandlerFailure(where, std::current_exception()); }

void FlushHandlerFailures() noexcept { FailureReport::Global().Flush(); }
