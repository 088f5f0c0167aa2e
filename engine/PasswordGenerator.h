#pragma once

#include <cstdint>
#include <string>

class PasswordGenerator {
public:
    // Throws std::invalid_argument or std::runtime_error for settings that
    // cannot give a password.
    std::string generate_password(std::int32_t length, bool lower, bool upper, bool digits, bool symbols,
                                  bool excludeSimilar, bool space, bool brackets, bool dash, bool underscore,
                                  bool memorable, bool useJitter);
};
