// Fetching: a request is planned against the model (every name resolved, every value converted)
// before any SQL is built from it; the saved records are read by SQLite through the identity
// map, the unsaved ones matched in memory by the same rules, and the two merged, sorted and cut.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "platform/store/Context.h"
#include "platform/store/Sql.h"
#include "platform/store/ValueRules.h"

namespace store {

using foundation::Result;
using foundation::Status;
using foundation::Value;

namespace {

// The identity map keeps entries of records nobody holds until it has this many more than the
// pending records (twice over), then drops them.
constexpr std::size_t kRegistrySlack = 256;

}  // namespace

namespace detail {

// One comparison of a predicate, resolved against the entity.
struct FetchTerm {
  bool isLink = false;
  std::size_t index = 0;  // of the attribute, or of the to-one link
  AttributeType type = AttributeType::Integer;
  Predicate::Op op = Predicate::Op::Equal;
  Value operand;  // converted for the attribute; a record key for a link
};

}  // namespace detail

// A request with its names resolved against the entity.
struct Context::FetchPlan {
  struct Sort {
    std::size_t attribute = 0;
    bool ascending = true;
  };
  std::size_t entityIndex = 0;
  std::vector<detail::FetchTerm> terms;
  std::vector<Sort> sortKeys;
  std::size_t limit = 0;
};

namespace {

using Term = detail::FetchTerm;

Result<Term> resolveTerm(const EntityDescription& entity, const Predicate::Comparison& comparison) {
  if (comparison.isLink) {
    auto index = entity.linkIndex(comparison.name);
    if (!index || entity.links[*index].toMany) {
      return Result<Term>::failure(fmt::format("{} has no to-one link {}", entity.name, comparison.name));
    }
    return Term{true, *index, AttributeType::Integer, Predicate::Op::Equal, comparison.value};
  }
  auto index = entity.attributeIndex(comparison.name);
  if (!index) return Result<Term>::failure(fmt::format("{} has no attribute {}", entity.name, comparison.name));
  const AttributeType type = entity.attributes[*index].type;
  if (comparison.op == Predicate::Op::Contains && type != AttributeType::String) {
    return Result<Term>::failure(fmt::format("{}.{} is not a string", entity.name, comparison.name));
  }
  auto operand = detail::convertForAttribute(type, comparison.value);
  if (!operand) {
    return Result<Term>::failure(fmt::format("{}.{}: {}", entity.name, comparison.name, operand.error()));
  }
  return Term{false, *index, type, comparison.op, operand.take()};
}

// SELECT of the entity's columns with one condition per term, each value a parameter.
std::string selectSql(const EntityDescription& entity, const std::vector<Term>& terms) {
  std::string sql = fmt::format("SELECT {} FROM {}", sql::columnList(entity), sql::quoted(entity.name));
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const Term& term = terms[i];
    const std::string column =
        sql::quoted(term.isLink ? entity.links[term.index].name : entity.attributes[term.index].name);
    sql += i == 0 ? " WHERE " : " AND ";
    if (term.op == Predicate::Op::Contains) {
      sql += fmt::format("instr({}, ?) > 0", column);
    } else {
      sql += fmt::format("{} {}", column, detail::sqlComparison(term.op));
    }
  }
  return sql;
}

// Binds each term's value to its parameter; SQLITE_OK or the first failure.
int bindTerms(sqlite3_stmt* stmt, const std::vector<Term>& terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const Term& term = terms[i];
    const int position = static_cast<int>(i) + 1;
    const int rc = term.isLink ? sql::bindKey(stmt, position, term.operand.integerValue())
                               : sql::bindValue(stmt, position, term.type, term.operand);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

Result<std::vector<std::shared_ptr<Object>>> Context::fetch(const FetchRequest& request) {
  using Found = Result<std::vector<std::shared_ptr<Object>>>;
  Result<FetchPlan> plan = planFetch(request);
  if (!plan) return Found::failure(plan.error());
  std::vector<std::shared_ptr<Object>> found;
  if (db_) {
    if (Status read = readSaved(*plan, found); !read) return Found::failure(read.error());
  }
  addUnsaved(*plan, found);
  sortAndLimit(*plan, found);
  pruneRegistry();
  return found;
}

Result<Context::FetchPlan> Context::planFetch(const FetchRequest& request) const {
  auto entityIndex = model_->entityIndex(request.entity);
  if (!entityIndex) return Result<FetchPlan>::failure("no entity " + request.entity);
  const EntityDescription& entity = model_->entities()[*entityIndex];
  FetchPlan plan;
  plan.entityIndex = *entityIndex;
  plan.limit = request.limit;
  for (const auto& comparison : request.predicate.comparisons()) {
    Result<Term> term = resolveTerm(entity, comparison);
    if (!term) return Result<FetchPlan>::failure(term.error());
    plan.terms.push_back(term.take());
  }
  for (const SortKey& key : request.sortKeys) {
    auto index = entity.attributeIndex(key.attribute);
    if (!index) {
      return Result<FetchPlan>::failure(fmt::format("{} has no attribute {} to sort by", entity.name, key.attribute));
    }
    plan.sortKeys.push_back({*index, key.ascending});
  }
  return plan;
}

Status Context::readSaved(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found) {
  std::string error;
  sqlite3_stmt* stmt = statement(selectSql(model_->entities()[plan.entityIndex], plan.terms), error);
  if (!stmt) return Status::failure(error);
  sql::StatementUse use(stmt);
  if (const int rc = bindTerms(stmt, plan.terms); rc != SQLITE_OK) return Status::failure(sql::errorText(db_, rc));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Changed records are judged by their values in memory (addUnsaved).
    if (pending_.count({plan.entityIndex, sqlite3_column_int64(stmt, 0)})) continue;
    found.push_back(objectForRow(plan.entityIndex, stmt));
  }
  if (rc != SQLITE_DONE) return Status::failure(sql::errorText(db_, rc));
  return Status::success();
}

std::shared_ptr<Object> Context::objectForRow(std::size_t entityIndex, sqlite3_stmt* row) {
  const std::int64_t key = sqlite3_column_int64(row, 0);
  auto registered = registry_.find({entityIndex, key});
  if (registered != registry_.end()) {
    // The object the caller may hold already: its values are the ones that count.
    if (auto object = registered->second.lock()) return object;
  }
  auto object = makeObject(entityIndex, key);
  readRow(row, *object);
  return object;
}

void Context::addUnsaved(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found) const {
  for (const auto& [key, object] : pending_) {
    if (key.first != plan.entityIndex || object->isDeleted()) continue;
    if (matchesInMemory(plan, *object)) found.push_back(object);
  }
}

bool Context::matchesInMemory(const FetchPlan& plan, const Object& object) {
  for (const Term& term : plan.terms) {
    if (term.isLink) {
      const std::int64_t key = object.links_[term.index];
      const Value stored = key ? Value(key) : Value();
      if (!detail::matches(AttributeType::Integer, stored, Predicate::Op::Equal, term.operand)) return false;
    } else if (!detail::matches(term.type, object.values_[term.index], term.op, term.operand)) {
      return false;
    }
  }
  return true;
}

void Context::sortAndLimit(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found) const {
  const EntityDescription& entity = model_->entities()[plan.entityIndex];
  std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    for (const auto& [index, ascending] : plan.sortKeys) {
      const Value& x = a->values_[index];
      const Value& y = b->values_[index];
      int order;
      if (x.isNull() || y.isNull()) {
        order = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
      } else {
        order = detail::compareValues(entity.attributes[index].type, x, y);
      }
      if (order != 0) return ascending ? order < 0 : order > 0;
    }
    return a->key_ < b->key_;
  });
  if (plan.limit && found.size() > plan.limit) found.resize(plan.limit);
}

void Context::pruneRegistry() {
  // Drop the identity map's entries for records nobody holds any more.
  if (registry_.size() > kRegistrySlack + 2 * pending_.size()) {
    std::erase_if(registry_, [](const auto& entry) { return entry.second.expired(); });
  }
}

}  // namespace store
