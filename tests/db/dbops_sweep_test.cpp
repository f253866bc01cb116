// The sweep that unbinds set frames: closing an area, deleting a main set or a sub-set,
// closing the base, frames bound to sets of areas that are no longer open, and the shell's
// tree beside the root's.
#include "dbops_fixture.h"

namespace dbops_test {
namespace {

// ЛЮДИ in area 0 with an ordering by ФАМИЛИЯ there and a subset in area 1; ДРУГИЕ in area 2.
// A set frame on each: on the main set, the ordering, the subset, the other type, and one in
// the shell's tree on the main set.
class DbSweep : public DbOps {
 protected:
  RecordRef main = 0, ordering = 0, subset = 0, other = 0;
  FrameRecord *on_main = nullptr, *on_order = nullptr, *on_subset = nullptr, *on_other = nullptr,
              *in_shell = nullptr;
  void SetUp() override {
    DbOps::SetUp();
    main = people_area(0, "people.dat");
    new_area(1, "sub.dat");
    new_area(2, "other.dat");
    other = people_type(2, "ДРУГИЕ");
    add_person(other, petrov());
    ASSERT_EQ(0, err_catch([&] {
      SetDescriptor d;
      db_set_read(main, &d);
      OrderField by{};
      db_field_find(d.fields, cu(cp("ФАМИЛИЯ")), nullptr, &by.field);
      by.ascending = 1;
      ordering = db_set_find_or_create_order(true, main, 0, 1, &by);
      subset = db_set_create_subset(main, 1, 0, nullptr);
    }));
    on_main = frame(root, "НаГлавном", main);
    on_order = frame(card, "НаПорядке", ordering);
    on_subset = frame(card, "НаПодмножестве", subset);
    on_other = frame(root, "НаДругом", other);
    frame_state.shell_frame = frame_create(nullptr, VT_FRAME, cu(cp("Кор")), 0, 0, 0, 5, 20, 7);
    in_shell = frame(frame_state.shell_frame, "ВОболочке", main);
  }
  static FrameRecord* frame(FrameRecord* parent, const char* name, RecordRef set) {
    FrameRecord* f = parent->content.child = make_frame(parent, VT_FRAME, name);
    bind(f, set);
    return f;
  }
  // Which of the five frames are still set frames, as a word of five letters.
  std::string bound() const {
    std::string out;
    for (FrameRecord* f : {on_main, on_order, on_subset, on_other, in_shell})
      out += f->type == VT_SET && frame_get_action(f, ACT_SET_CURSOR) ? "+" : "-";
    return out;
  }
};

TEST_F(DbSweep, ClosingAnAreaUnbindsWhatLivesInIt) {
  EXPECT_EQ("+++++", bound());
  // The subset lies in area 1, its main set in area 0.
  EXPECT_EQ(in(1), go("ЗакрытьОбласть(1)"));
  EXPECT_EQ("++-++", bound());
  EXPECT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ("---+-", bound());
  // Unbound frames stay as containers with their field frames.
  EXPECT_EQ(VT_FRAME, on_main->type);
  EXPECT_NE(nullptr, child(on_main, "ФАМИЛИЯ"));
}

TEST_F(DbSweep, ClosingASubsetsMainAreaUnbindsIt) {
  EXPECT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ("---+-", bound());
}

// A frame bound to a set of an area that closed behind the sweep's back is unbound without its
// descriptor being read: it cannot make every later close fail.
TEST_F(DbSweep, StaleBindingsDoNotStopClosing) {
  ASSERT_EQ(0, err_catch([&] { db_area_close(2); }));
  EXPECT_EQ("+++++", bound());
  EXPECT_EQ(in(1), go("ЗакрытьОбласть(1)"));
  EXPECT_EQ("++--+", bound());
  EXPECT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ("-----", bound());
}

TEST_F(DbSweep, RefusedCodesUnbindNothing) {
  EXPECT_EQ(fails(32774), go("ЗакрытьОбласть(-1)"));
  EXPECT_EQ(fails(32774), go("ЗакрытьОбласть(300)"));
  EXPECT_EQ("+++++", bound());
}

// Deleting a main set: the frames bound to it, its ordering and its subset are unbound before
// the descriptors go; the other record type keeps its frame. The set's reference is taken from
// a set frame's own cursor, which the sweep frees.
TEST_F(DbSweep, DeletingAMainSetUnbindsItsWholeType) {
  RecordRef set = cursor_of(on_main)->set;
  ASSERT_EQ(0, err_catch([&] { db_set_delete_unbinding(set); }));
  EXPECT_EQ("---+-", bound());
  EXPECT_EQ(0u, db_set_find_name(0, cu(cp("ЛЮДИ"))));
  EXPECT_EQ(other, db_set_find_name(2, cu(cp("ДРУГИЕ"))));
  // Nothing stale is left to trip a close.
  EXPECT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ(in(1), go("ЗакрытьОбласть(1)"));
}

// Deleting a sub-set: its frames move to the main set, with no restriction, on the first member.
TEST_F(DbSweep, DeletingASubsetMovesItsFramesToTheMainSet) {
  SetCursor* c = cursor_of(on_subset);
  ASSERT_EQ(0, err_catch([&] {
    uint8_t low[2] = {0, 0};
    db_setcur_free_bounds(c);
    c->lower = static_cast<uint8_t*>(mem_alloc(2));
    std::memcpy(c->lower, low, 2);
  }));
  ASSERT_EQ(0, err_catch([&] { db_set_delete_unbinding(ordering); }));
  EXPECT_EQ("+++++", bound());
  EXPECT_EQ(main, cursor_of(on_order)->set);
  ASSERT_EQ(0, err_catch([&] { db_set_delete_unbinding(subset); }));
  EXPECT_EQ("+++++", bound());
  c = cursor_of(on_subset);
  EXPECT_EQ(main, c->set);
  EXPECT_EQ(nullptr, c->lower);
  EXPECT_EQ(nullptr, c->upper);
  RecordRef first = 0;
  ASSERT_EQ(0, err_catch([&] { first = db_setcur_current(c); }));
  EXPECT_NE(0u, first);
  EXPECT_EQ(main, cursor_of(on_main)->set);
}

TEST_F(DbSweep, ClosingTheBaseUnbindsEverySetFrame) {
  EXPECT_EQ(ok("E"), go("ЗакрытьБазу()"));
  EXPECT_EQ("-----", bound());
  EXPECT_EQ(in(0), go("БазаОткрыта()"));
  EXPECT_EQ(in(0), go("ОбластьОткрыта(0)"));
  // A set value held elsewhere keeps its reference into the closed area; binding it is refused.
  EXPECT_EQ(in(12), go("ОткрытьБазу(12)"));
  SetCursor* stale = static_cast<SetCursor*>(db_engine.alloc(DB_SETCUR_SIZE));
  *stale = SetCursor{main, IndexCursor{}, nullptr, nullptr};
  EXPECT_EQ(DB_ERR_BIND_CLOSED, err_catch([&] { db_frame_bind_set(card, stale); }));
}

}  // namespace
}  // namespace dbops_test
