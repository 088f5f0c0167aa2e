#pragma once

// What an output does with a file that stands at its destination when it
// takes its name. Only a user's Yes for that file makes it Replace: a file
// that another program puts there while the output is written is never
// replaced unasked.
enum class ExistingOutput {
    Keep,
    Replace,
};
