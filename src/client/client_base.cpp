/*
 * Lets the work-item broker make its calls through the pooled client: arguments become wire
 * values, the request bytes go into the client's shared request stream, and the response stream is
 * copied into reply.
 */
#include "client/client_base.h"

namespace kestrin::client {

void TPooledWorkItemRequester::Request(std::string_view service, std::string_view version, std::string_view function,
                                       const std::vector<workitems::TWorkItemArg>& args, platform::TStream& request,
                                       platform::TStream& reply) {
  TWireValues values;
  for (const auto& a : args) {
    if (const auto* i = std::get_if<int32_t>(&a)) {
      values.push_back(TWireValue::Integer(*i));
    } else if (const auto* b = std::get_if<bool>(&a)) {
      values.push_back(TWireValue::Boolean(*b));
    } else {
      values.push_back(TWireValue::String(std::get<std::string>(a)));
    }
  }
  // Cleared first because every call shares this stream, so bytes left by an earlier call would
  // otherwise go out with this one.
  client_.RequestStream().Clear();
  if (request.Size() > 0) client_.RequestStream().CopyFrom(request, 0);
  client_.Request(std::string(service), std::string(version), std::string(function), values);
  reply.CopyFrom(client_.ResponseStream(), 0);
}

}  // namespace kestrin::client
