// Failures as values: a Result holds its value or an Error whose text follows one form,
// lower case, the failing step, a colon and the system's text ("read snapshot: Permission denied").
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace twk {

struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};

// "{step}: {system text of err}" for an errno value.
Error sys_error(std::string_view step, int err);
// "{step}: {detail}".
Error step_error(std::string_view step, std::string_view detail);

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(std::move(v_));
    }
    const Error& error() const {
        assert(!ok() && "error() of a successful Result");
        return std::get<1>(v_);
    }

private:
    std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_ && "error() of a successful Result");
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

} // namespace twk
