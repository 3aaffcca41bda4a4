// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <optional>
#include <utility>

// Why an operation on a file or on the system failed: what was being done, on which path,
// and the reason, either the system's (an errno value) or one of ours in words. Every
// fallible operation outside the pack store reports one of these (the pack store has its own
// coded pack errors).
struct Failure {
    QString what; // what could not be done, in the interface language ("Could not save")
    QString path; // the file or folder concerned; may be empty
    int error = 0; // the system's reason, 0 when the reason is ours
    QString reason; // our reason in words (interface language), when error is 0

    // The system's reason for err at path.
    static Failure system(QString what, QString path, int err);
    // A reason of our own.
    static Failure because(QString what, QString path, QString reason);

    // The reason in the interface language.
    QString reasonText() const;
    // "what path: reason", with the parts that are known.
    QString describe() const;
};

// The system's reason for an errno value, in the interface language: our own words for the
// reasons a user meets with files (no space, no permission, read-only, missing, a folder,
// quota, too large); the system's text for the others.
QString SystemReason(int err);

// The outcome of an operation that can fail: its value, or the Failure.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) { }
    Result(Failure failure) : m_failure(std::move(failure)) { }
    explicit operator bool() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const Failure& failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

// An outcome with no value: default-constructed it is a success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) { }
    explicit operator bool() const { return !m_failure.has_value(); }
    const Failure& failure() const
    {
        static const Failure none;
        return m_failure ? *m_failure : none;
    }

private:
    std::optional<Failure> m_failure;
};
using Status = Result<void>;
