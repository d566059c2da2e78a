#include "OmbrixLib/communication_protocols/io_thread.hpp"

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

IoThread::IoThread(std::string name)
    : name_(std::move(name)), work_(asio::make_work_guard(io_)), thread_([this] {
        for (;;) {
          try {
            io_.run();
            return;
          } catch (const std::exception& e) {
            // One handler's fault must not end every later receive and send.
            log::get("IoThread")->error("{}: {}", name_, e.what());
          }
        }
      }) {}

IoThread::~IoThread() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void IoThread::spawn(awaitable<void> op, std::string name) {
  ++running_;
  asio::post(io_, [this, op = std::move(op), name = std::move(name)]() mutable {
    auto it = tasks_.emplace(tasks_.end());
    it->name = std::move(name);
    asio::co_spawn(io_, std::move(op),
                   asio::bind_cancellation_slot(it->signal.slot(), [this, it](std::exception_ptr e) {
                     if (e) {
                       try {
                         std::rethrow_exception(e);
                       } catch (const asio::system_error& se) {
                         if (se.code() != asio::error::operation_aborted)
                           log::get("IoThread")->error("{} ended with an error: {}", it->name, se.what());
                       } catch (const std::exception& ex) {
                         log::get("IoThread")->error("{} ended with an error: {}", it->name, ex.what());
                       }
                     }
                     tasks_.erase(it);
                     --running_;
                   }));
  });
}

void IoThread::cancel_all() {
  asio::post(io_, [this] {
    for (auto& t : tasks_) t.signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace ombrix
