// The one error of the host library and of its front ends: a problem with an
// input or with the machine, rather than with an image's contents.
//
// It keeps what the problem is about (the subject: a file as file_name_text()
// writes it, a plug-in, an option such as "--plugin x") apart from the
// problem in words, so that each place shows it its own way: the command
// line as "SUBJECT: reason", a batch row (which names its file already) by
// the reason alone.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zubcal {

class Error : public std::exception {
  public:
    // A problem whose subject the caller knows better (a decode does not
    // know the name its image goes by).
    explicit Error(std::string reason) : Error(std::string(), std::move(reason)) {}
    Error(std::string subject, std::string reason)
        : subject_(std::move(subject)), reason_(std::move(reason)), text_(error_text()) {}

    const std::string &subject() const { return subject_; }
    const std::string &reason() const { return reason_; }

    // The same problem about `subject`, when it names none yet.
    Error about(const std::string &subject) const {
        return subject_.empty() ? Error(subject, reason_) : *this;
    }

    // The problem as shown beside `subject`, which names it already (a
    // batch row beside its file): the reason alone when it is about that
    // subject, else the whole text.
    const std::string &text_beside(const std::string &subject) const {
        return subject == subject_ ? reason_ : text_;
    }

    // "SUBJECT: reason", or the reason alone when there is no subject.
    const char *what() const noexcept override { return text_.c_str(); }

  private:
    std::string error_text() const {
        return subject_.empty() ? reason_ : subject_ + ": " + reason_;
    }

    std::string subject_;
    std::string reason_;
    std::string text_;
};

}  // namespace zubcal
