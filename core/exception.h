// The program's failure classes all descend from Exception, which carries a message. The kind
// name of a failure, as the reports print it, is its class name.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A file operation that failed.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// The readable class name of a type, as the failure reports print it.
std::string ClassNameOf(const std::type_info& type);

// Kind name and message of a failure caught as std::exception: the Exception family and the
// standard library's failures carry a message.
std::string FailureKindName(const std::exception& e);
