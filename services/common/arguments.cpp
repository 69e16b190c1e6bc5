#include "services/common/arguments.h"

namespace services::common {

Utf8Arguments utf8Arguments(int argc, char**& argv) {
    Utf8Arguments result;
    const int count = (argv != nullptr && argc > 0) ? argc : 0;
    result.arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) result.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    result.pointers.reserve(result.arguments.size() + 1);
    for (std::string& argument : result.arguments) result.pointers.push_back(argument.data());
    result.pointers.push_back(nullptr);
    argv = result.pointers.data();
    return result;
}

}  // namespace services::common
