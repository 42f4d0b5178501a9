/*
 * Keeps one table from location type to adapter factory for the whole process, guarded by a mutex
 * so that registration and lookup may run on different threads. Registration stores the factory
 * under each listed type, and lookup returns the stored factory or an empty one for an unknown
 * type.
 */
#include "datafeed/selective_adapter.h"

#include <map>
#include <mutex>

namespace kestrin::datafeed {

namespace {

struct TAdapterTable {
  std::mutex Lock;
  std::map<int, TSelectiveAdapterFactory> Factories;
};

TAdapterTable& Table() {
  // A function-local static is built on first use, so a registration that runs during other static
  // start-up code still finds the table constructed.
  static TAdapterTable table;
  return table;
}

}  // namespace

void RegisterSelectiveAdapter(std::initializer_list<int> locationTypes, const TSelectiveAdapterFactory& factory) {
  TAdapterTable& table = Table();
  std::lock_guard guard(table.Lock);
  for (int type : locationTypes) table.Factories[type] = factory;
}

TSelectiveAdapterFactory FindSelectiveAdapter(int locationType) {
  TAdapterTable& table = Table();
  std::lock_guard guard(table.Lock);
  const auto found = table.Factories.find(locationType);
  return found == table.Factories.end() ? TSelectiveAdapterFactory() : found->second;
}

}  // namespace kestrin::datafeed
