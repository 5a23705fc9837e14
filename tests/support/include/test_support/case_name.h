// Names each case of a parameterised suite after its row's `name`.
#pragma once

#include <string>

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return info.param.name;
    }
};
