#include "clip/src/bin/quorClipDock/tests/scripted_daemon.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quor::clipdock::test {

Model three_contexts(const std::string& active) {
  Model m;
  for (const char* name : {"a", "b", "c"}) {
    // The active context's count of 3 matches the three items built below. A name other than a, b
    // or c leaves no context active and all counts zero.
    m.contexts.push_back({.name = name,
                          .item_count = name == active ? 3u : 0u,
                          .max_items = 50,
                          .persist = false,
                          .active = name == active});
  }
  for (int i = 0; i < 3; ++i) {
    m.items.push_back({.id = fmt::format("0000000{}", i),
                       .preview = fmt::format("item {}", i),
                       .size = 6,
                       .ts = 1700000000});
  }
  return m;
}

// The callback captures this, so the object must stay at one address for as long as daemon_ lives.
ScriptedDaemon::ScriptedDaemon(std::string path, Model model)
    : model_(std::move(model)),
      daemon_(std::move(path), [this](clip::test::StandInDaemon& d, int fd) { handle(d, fd); }) {}

ScriptedDaemon::~ScriptedDaemon() = default;

void ScriptedDaemon::handle(clip::test::StandInDaemon& daemon, int fd) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    // An index is kept, not a reference, because a later connection may make connections_
    // reallocate. Slots are never erased, so it stays valid.
    index = connections_.size();
    connections_.emplace_back();
  }
  for (;;) {
    const std::string line = daemon.read_request(fd);
    if (line.empty()) return;
    auto request = clip::parse_request(line);
    std::string reply;
    bool subscribed = false;
    {
      std::lock_guard lock(mutex_);
      // Logged before the parse result is looked at, so malformed lines show up in connections()
      // too.
      connections_[index].push_back(line);
      clip::Response r;
      r.ok = true;
      if (!request) {
        r = clip::Response::failure(request.error().message, clip::kBadRequest);
      } else if (std::holds_alternative<clip::request::Current>(*request)) {
        if (model_.refuse_current) r = clip::Response::failure("busy", clip::kBadRequest);
        for (const auto& c : model_.contexts)
          if (c.active && !model_.refuse_current) r.active = c.name;
        if (!model_.refuse_current) r.head = model_.head;
      } else if (std::holds_alternative<clip::request::Contexts>(*request)) {
        r.contexts = model_.contexts;
      } else if (std::holds_alternative<clip::request::List>(*request)) {
        r.items = model_.items;
      } else if (const auto* s = std::get_if<clip::request::Switch>(&*request)) {
        // An unknown name leaves every context inactive, yet the reply is still ok.
        for (auto& c : model_.contexts) c.active = c.name == s->context;
      } else if (std::holds_alternative<clip::request::Subscribe>(*request)) {
        subscribed = true;
      }
      reply = clip::serialize_response(r) + "\n";
      // The raw line replaces the reply whole, including the newline added above, so it must bring
      // its own.
      if (std::holds_alternative<clip::request::Contexts>(*request) && model_.contexts_line)
        reply = *model_.contexts_line;
      if (subscribed) {
        // Answered and kept open past the handler in one step with the
        // request's record, so that a test that saw the request sees the
        // stream; the server goes on to the next client.
        clip::test::StandInDaemon::write_all(fd, reply);
        streams_.emplace_back(::dup(fd));
        return;
      }
    }
    // Written after the lock is released, so a client slow to read cannot block a test that calls
    // count() or set_model().
    clip::test::StandInDaemon::write_all(fd, reply);
  }
}

std::vector<std::vector<std::string>> ScriptedDaemon::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Matches the start of the raw line, so "op" must be the first key, written without spaces. The
// closing quote keeps an op from matching a longer one that begins with it.
std::size_t ScriptedDaemon::count(std::string_view op) const {
  const std::string tag = fmt::format("{{\"op\":\"{}\"", op);
  std::size_t n = 0;
  std::lock_guard lock(mutex_);
  for (const auto& c : connections_)
    for (const auto& line : c) n += line.starts_with(tag);
  return n;
}

void ScriptedDaemon::set_model(Model model) {
  std::lock_guard lock(mutex_);
  model_ = std::move(model);
}

void ScriptedDaemon::send_on_streams(const std::string& line) {
  std::lock_guard lock(mutex_);
  const std::string bytes = line + "\n";
  // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the test
  // program. A short write also drops the stream, since half a line would garble the next event.
  std::erase_if(streams_, [&](const UniqueFd& fd) {
    return ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
           static_cast<ssize_t>(bytes.size());
  });
}

void ScriptedDaemon::close_streams() {
  std::lock_guard lock(mutex_);
  streams_.clear();
}

}  // namespace quor::clipdock::test
