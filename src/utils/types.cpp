/*
 * Describes ErrorValue to the type registry by hand; the variant name and its string payload must
 * stay in step with what JsonForm<ErrorValue>::write emits, or the declared type and the JSON
 * would disagree.
 */
#include "utils/types.hpp"

namespace quillon::records {

BindingType BindingForm<ErrorValue>::type(TypeRegistry& registry) {
  static constexpr TypeInfo kInfo{"Error", std::source_location::current()};
  return registry.refer(kInfo, detail::type_id<ErrorValue>(), {},
                        [](TypeRegistry&) {
                          ValueSetDefinition definition;
                          definition.variants.push_back({"Generic", BindingType::of(BindingType::Kind::String)});
                          return Definition(std::move(definition));
                        },
                        {});
}

}  // namespace quillon::records
