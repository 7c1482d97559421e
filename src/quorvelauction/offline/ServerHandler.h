#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/BufferedInputStream.h"
#include "platform/File.h"
#include "platform/FileInputStream.h"
#include "platform/OutputStream.h"
#include "platform/Properties.h"
#include "platform/Socket.h"
#include "quorvelauction/offline/ByteBudget.h"
#include "quorvelauction/offline/ConnectionInput.h"
#include "quorvelauction/offline/FairTurn.h"
#include "quorvelauction/offline/RequestMemory.h"
#include "quorvelauction/offline/NumberReservation.h"
#include "quorvelauction/offline/Server.h"
#include "xml/Document.h"

namespace quorvelauction::offline {

// The thread of one loopback connection: reads requests one after another,
// routes GET and POST, and holds every command handler. Handlers take the
// request's property table and return the result text; results beginning
// "error:" are errors by the front end's convention.
class Server::Handler {
 public:
  using Properties = platform::Properties;

  // A request line, header line, header block or body beyond the bounds, or
  // a request that would take the requests held at once beyond theirs.
  using TooLarge = RequestMemory::TooLarge;

  // Longest request or header line accepted, in bytes.
  static constexpr int MAX_LINE = 1 << 20;
  // Longest header block accepted: its lines, counted as MAX_LINE counts
  // them, and their line ends.
  static constexpr int64_t MAX_HEADERS = 1 << 20;
  // Largest POST body accepted, in bytes.
  static constexpr int64_t MAX_BODY = 64LL << 20;
  // Bytes that the requests being served hold at once: their bodies and
  // what their routes and commands make of them.
  static constexpr int64_t MAX_BODIES = 320LL << 20;
  // A body larger than this waits for its turn: large bodies are served one
  // after another.
  static constexpr int64_t LARGE_BODY = 64 << 10;
  // The budget, of MAX_BODIES bytes, that every request counts against
  // while it is served; tests lower its total.
  static ByteBudget& bodyBudget();
  // The turn of large bodies.
  static FairTurn& bodyTurn();

  Handler(Server& server, std::shared_ptr<platform::Socket> socket);
  ~Handler();

  // Counts the connection among the server's open ones, waiting for a
  // place while every one is at work; false, the connection closed, when
  // none came within the head time-out.
  bool admit();
  // Starts the connection thread; it owns the handler from then on.
  static void start(std::unique_ptr<Handler> handler);
  void run();

  // One line without its CR LF; bytes become the characters of the same
  // code, in UTF-8. A CR ends the line only with the LF right after it; a
  // CR before any other byte is dropped and that byte kept. The end of the
  // stream ends the line. Appending a byte to a line of MAX_LINE bytes
  // fails with TooLarge. A bare LF ends the line as well. With memory, the
  // line's bytes are counted as they arrive.
  static std::string readLine(platform::BufferedInputStream& in, RequestMemory* memory = nullptr);
  // The status line and the four fixed no-cache lines.
  static void respond(std::string_view status, platform::OutputStream& out);
  static void header(std::string_view line, platform::OutputStream& out);
  // The current time as the Last-Modified header writes it.
  static std::string httpDate(int64_t millis);

  // The one place where a command name becomes work.
  std::string evaluateFunction(const std::string& function, Properties& props);

  // --- commands answered here
  std::string userImages();
  std::string onEcho(Properties& props);
  std::string onOfflineGetTransferStatus(Properties& props);
  [[noreturn]] std::string onOfflineExitProgram(Properties& props);
  std::string onGetStore(Properties& props);

  // --- commands of the other command families, in the dispatcher's order
  std::string onLogin(Properties& props);
  std::string onLoadFile(Properties& props);
  std::string onLoadUserFile(Properties& props);
  std::string onSaveUserFile(Properties& props);
  std::string auctionList(Properties& props, int32_t state);
  std::string onAuctionCreateId(Properties& props);
  std::string onAuctionPreview(Properties& props);
  std::string onAuctionSubmitList(Properties& props, int32_t mode);
  std::string onOfflineSelectImages(Properties& props);
  std::string onOfflineSelectImage(Properties& props);
  std::string onOfflineChangeImage(Properties& props);
  std::string onOfflineSelectSound(Properties& props);
  std::string onOfflineLog(Properties& props);
  std::string onAuctionVerify(Properties& props);
  std::string onGetAccountBalance(Properties& props);
  std::string onRemoveImage(Properties& props);
  std::string onGetCategories(Properties& props);
  std::string onGetCharacteristicsSet(Properties& props);
  std::string onAuctionSave(Properties& props);
  std::string onAuctionLoad(Properties& props);
  std::string onAuctionRemove(Properties& props);
  std::string onGetUserData(Properties& props);
  std::string onGetEbayUserData(Properties& props);
  std::string onUpdateUserData(Properties& props);
  std::string onSetPassword(Properties& props);
  std::string onSetEmailInfo(Properties& props);
  std::string onConvertGiftCoupon(Properties& props);
  std::string onGetPaymentInfo(Properties& props);
  std::string onPrePayment(Properties& props);
  std::string onPrePaymentPack(Properties& props);
  std::string onBuyFlatrate(Properties& props);
  std::string onBuyPowersellerFlatrate(Properties& props);
  std::string onCancelFlatrate(Properties& props);
  std::string onGetSuggestedCategories(Properties& props);
  std::string onGeteBayDetails(Properties& props);
  std::string onOfflineIsOnline(Properties& props);
  std::string onOfflineNeedsUpdate(Properties& props);
  std::string update();
  // The same answer as update(); reads nothing of props. The dispatcher
  // answers "offlineUpdate" with update() itself.
  std::string onOfflineUpdate(Properties& props);
  std::string onOfflineGetServerSessionId(Properties& props);
  std::string onPasswordLost(Properties& props);
  std::string onOfflineGetAccountUrl(Properties& props);
  std::string onCopyVideo(Properties& props);
  std::string onPreregisterUser(Properties& props);

  // --- shared by the handlers
  // The next free image or sound number, reserved while the result lives;
  // nothing when the folder's numbers are used up. open: a multiple
  // selection, which claims every number from the first upward.
  std::optional<NumberReservation> createImageId(bool open = false);
  std::optional<NumberReservation> createSoundId();
  // CRC-32 of the text's UTF-8 bytes.
  static int64_t crc32(std::string_view text);
  // The user's widget pages of the domain, each line ended by "\n".
  std::string addWidgetsDummy(const std::string& domain);
  // The reachability probe and the service login; defined with the online
  // session.
  bool isOnline();
  std::string loginToOnlineServer();
  void updateCache();
  void updateStore();
  // Runs a step that follows a change the service has already made: its failure is printed,
  // not raised, so that the service's answer still reaches the front end.
  static void afterTheChange(const std::function<void()>& step);
  int32_t createOrGetServerAuctionId(int32_t localId);
  // The same for a caller that holds the number's lock (NumberLock).
  int32_t pairedServerAuctionId(int32_t localId);

  Server& server() { return server_; }
  // Counts bytes a command is about to make against its request (nothing
  // outside a request); fails with TooLarge when they do not fit.
  void charge(int64_t bytes);

 private:

  void get(const std::string& target, platform::OutputStream& out);
  void post(const std::string& target, platform::OutputStream& out);
  void call(Properties& props, platform::OutputStream& out);
  // The reply of a command call: "result=" and the escaped result, written
  // as it is coded when large.
  void writeCallReply(const std::string& result, platform::OutputStream& out);
  // A GET that announces a body has it read and dropped, so that it is not
  // taken for the next request. False, 400 answered and the connection to
  // end, when its length cannot be read.
  bool dropGetBody(platform::OutputStream& out);
  // Reads a body that no route uses and drops it, holding none of it.
  void discardBody(int64_t length);
  // The body of a POST that a route decodes, counted as it arrives.
  std::string readCountedBody(int64_t length);
  void serveFile(const platform::File& file, std::string_view contentType,
                 platform::OutputStream& out);
  // The body of a file reply: never more than the length the head
  // announced; fewer bytes, from a file that shrank, end the connection.
  void sendBody(platform::InputStream& in, int64_t length, platform::OutputStream& out);
  // Flushes the head, then sends the file from the kernel's cache; how many
  // bytes went.
  int64_t sendPlainFile(platform::FileInputStream& file, int64_t length, platform::OutputStream& out);
  int64_t copyBody(platform::InputStream& in, int64_t length, platform::OutputStream& out);
  // Reads the header lines up to the empty line and keeps those the
  // server looks at.
  void readHeaders();
  // The status of a head whose framing the server does not take, or nothing.
  std::optional<std::string_view> framingError() const;
  void keepSecurityHeader(std::optional<std::string>& slot, const std::string& value);
  // False when Host, Origin or Referer name a site other than this server,
  // or when the browser marks the request as sent by another site
  // (Sec-Fetch-Site) and neither Origin nor Referer names this server: a
  // foreign page in the user's browser must not reach the commands. False
  // as well when one of these headers comes twice.
  bool fromThisSite() const;
  // Whether file, links followed, lies in folder; a NUL would cut the name
  // short at the system call and is refused as well.
  bool inFolder(const std::string& folder, const std::string& file) const;
  void postSoap(std::string body, platform::OutputStream& out);
  // Answers 404 and returns false when name leads out of its folder.
  static bool staysInside(std::string_view relative);

  // The record held for the number, or nothing.
  std::shared_ptr<OfflineAuction> heldAuction(int32_t id);
  // Holds a record just read, unless another connection held one for the
  // number meanwhile; returns the one held.
  std::shared_ptr<OfflineAuction> holdAuction(int32_t id, std::shared_ptr<OfflineAuction> read);

  // The preview page of an auction document (ISO-8859-1 bytes) and its
  // collector movie, as auctionPreview shows them. Show writes the gallery
  // settings file and prints what the gallery lacks; Check renders only, to
  // learn that the page can be made: it writes and prints nothing.
  enum class PreviewUse { Show, Check };
  std::pair<std::string, std::string> renderPreview(const std::string& domain, xml::Document& document,
                                                    PreviewUse use);
  // Why a text cannot be stored as an auction, or nothing: it must load as
  // a document and its preview must render in this request, or a record is
  // stored that the later loads, lists and previews fail on.
  std::optional<std::string> unstorable(const std::string& xml);

  // --- steps of the submission. A returned text is an "error:" answer that
  // ends the command; nothing means go on.
  // The record of the number: the one held, else read from its record file
  // and held from then on, as the lists do; nothing when there is none.
  std::shared_ptr<OfflineAuction> heldOrRead(int32_t id);
  // Reads the list, holds its records and fills the expected sum.
  std::optional<std::string> collectSubmission(
      const std::optional<std::string>& auctionIds,
      std::vector<std::pair<int32_t, std::shared_ptr<OfflineAuction>>>& listed);
  // False once the record of the number has been removed: marked so, or its
  // record file gone, which a removal deletes first. The table's entry does
  // not tell: a load or list that read the file just before the removal puts
  // one back after it. The caller holds the number's lock.
  bool stillListed(int32_t id, const OfflineAuction& record);
  // The online auction of a record still listed, made when there is none;
  // nothing once the record has been removed. Decided and made under one
  // hold of the number's lock, so that a removal after the decision erases
  // the pairing made.
  std::optional<int32_t> onlineIdWhileListed(int32_t id, const OfflineAuction& record);
  // Uploads the media of the auction XML and stores it, with the online ids,
  // at the service's online auction onlineId.
  std::optional<std::string> uploadAuction(int32_t localId, const std::string& xmlContent, int32_t onlineId);

  std::unique_ptr<ConnectionInput> input_;
  std::unique_ptr<platform::BufferedInputStream> inputStream;
  std::shared_ptr<platform::Socket> socket;
  Server& server_;
  // Set when a request cannot be delimited: nothing after it is read.
  bool closeAfterReply_ = false;
  // Counted among the server's open connections (admit()).
  bool admitted_ = false;
  // The memory of the request being served; null between requests.
  RequestMemory* memory_ = nullptr;
  // The headers of the request being served.
  struct RequestHeaders {
    // The value of Content-Length, trimmed.
    std::optional<std::string> contentLength;
    std::optional<std::string> host, origin, referer, fetchSite;
    // Set when one of the headers the site check reads comes twice.
    bool repeated = false;
    // Two Content-Length values that differ; a folded line or a name with
    // white space before its colon; any Transfer-Encoding.
    bool lengthsDiffer = false, malformed = false, transferEncoding = false;
  };
  RequestHeaders headers_;
};

}  // namespace quorvelauction::offline
