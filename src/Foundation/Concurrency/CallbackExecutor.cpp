#include "Foundation/Concurrency/CallbackExecutor.h"

namespace zentavo {

CallbackExecutor::CallbackExecutor(Poster poster) : state_(std::make_shared<State>(std::move(poster))) {}

}  // namespace zentavo
