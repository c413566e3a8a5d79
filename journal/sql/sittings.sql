-- Sittings: written once each (the id is the key), read back, deleted.

-- name: sitting.insert
-- A sitting sent twice (the outbox after a write that did land) changes nothing. Without a
-- conflict target DO NOTHING needs no right beyond INSERT (naming the column would need
-- SELECT on it, which the pupils' role must not have).
INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished,
                      time_allowed, sections, question_count, right_count, percent, mark, rungs,
                      timed_out, lost_control, late, unlisted, digest, interrupted)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19,
        $20, $21)
ON CONFLICT DO NOTHING

-- name: sitting.insert_start
-- A start noted twice changes nothing; INSERT alone, as sitting.insert.
INSERT INTO sitting_starts (id, mode, pupil, class_name, host, account, started, time_allowed,
                            sections, question_count)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)
ON CONFLICT DO NOTHING

-- name: sitting.insert_section
INSERT INTO sitting_sections (sitting_id, position, section_id, subject, section)
VALUES ($1, $2, $3, $4, $5)

-- name: sitting.insert_answer
INSERT INTO answers (sitting_id, position, question, answer1, answer2, answer3, answer4, chosen,
                     right_answer, correct, seconds)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)

-- name: sitting.insert_note
INSERT INTO integrity_notes (sitting_id, position, at, seconds, note) VALUES ($1, $2, $3, $4, $5)

-- name: sitting.note_repeat
-- A sitting whose id is taken: the same content again is kept once, other content is a
-- conflict for the teacher to judge. INSERT alone, as sitting.insert.
INSERT INTO set_aside (id, digest, kind, reason, received, content)
VALUES ($1, $2, 'repeat', '', $3, $4)
ON CONFLICT DO NOTHING

-- name: sitting.set_aside
-- A sitting the journal refused, as it came, with the reason.
INSERT INTO set_aside (id, digest, kind, reason, received, content)
VALUES ($1, $2, 'refused', $3, $4, $5)
ON CONFLICT DO NOTHING

-- name: set_aside.list
-- The refused sittings and the conflicts; a copy sent twice of a sitting held is neither.
SELECT a.kind, a.reason, a.received, a.content FROM set_aside a
WHERE a.kind = 'refused'
   OR NOT EXISTS (SELECT 1 FROM sittings s WHERE s.id = a.id AND s.digest = a.digest)
ORDER BY a.received, a.id

-- name: sittings.list
-- {where} is made of the filter.* conditions below. A start with no sitting under its id was
-- never finished; the last column tells such a start (1) from a sitting (0). The program
-- decides whether its time is over.
SELECT s.id, s.started, s.finished, s.pupil, s.class_name, s.mode, s.sections, s.right_count,
       s.question_count, s.percent, s.mark, s.rungs, s.timed_out, s.lost_control, s.late,
       s.unlisted, s.scored_on_server, s.with_code, s.client_address, s.interrupted,
       s.time_allowed, s.bare_start
FROM (SELECT id, started, finished, pupil, class_name, mode, sections, right_count,
             question_count, percent, mark, rungs, timed_out, lost_control, late, unlisted,
             scored_on_server, with_code, client_address, interrupted, time_allowed,
             0 AS bare_start
      FROM sittings
      UNION ALL
      SELECT st.id, st.started, st.started, st.pupil, st.class_name, st.mode, st.sections, 0,
             st.question_count, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 1, st.time_allowed, 1
      FROM sitting_starts st
      WHERE NOT EXISTS (SELECT 1 FROM sittings f WHERE f.id = st.id)) s
{where} ORDER BY s.started DESC, s.id

-- name: filter.class
s.class_name = $1

-- name: filter.pupil
s.pupil = $1

-- name: filter.from
s.started >= $1

-- name: filter.before
s.started < $1

-- name: filter.mode
s.mode = $1

-- name: filter.section
EXISTS (SELECT 1 FROM sitting_sections ss WHERE ss.sitting_id = s.id AND ss.section_id = $1)

-- name: sitting.head
SELECT mode, pupil, class_name, host, account, started, finished, time_allowed, question_count,
       right_count, percent, mark, rungs, timed_out, late, unlisted, scored_on_server, with_code,
       client_address, interrupted
FROM sittings WHERE id = $1

-- name: sitting.start_head
SELECT mode, pupil, class_name, host, account, started, time_allowed, question_count, sections
FROM sitting_starts WHERE id = $1

-- name: sitting.sections
SELECT section_id, subject, section FROM sitting_sections WHERE sitting_id = $1 ORDER BY position

-- name: sitting.answers
SELECT question, answer1, answer2, answer3, answer4, chosen, right_answer, correct, seconds
FROM answers WHERE sitting_id = $1 ORDER BY position

-- name: sitting.notes
SELECT at, seconds, note FROM integrity_notes WHERE sitting_id = $1 ORDER BY position

-- name: sitting.delete
-- The last statement's count says whether there was such a sitting. Copies sent twice go
-- with it; a conflicting copy stays for the teacher.
DELETE FROM set_aside WHERE id = $1 AND kind = 'repeat'
                        AND digest IN (SELECT digest FROM sittings WHERE id = $1);
DELETE FROM answers WHERE sitting_id = $1;
DELETE FROM sitting_sections WHERE sitting_id = $1;
DELETE FROM integrity_notes WHERE sitting_id = $1;
DELETE FROM sittings WHERE id = $1;

-- name: sitting.delete_start
DELETE FROM sitting_starts WHERE id = $1

-- name: sittings.count_before
SELECT COUNT(*) FROM sittings WHERE started < $1

-- name: sittings.delete_before
DELETE FROM set_aside WHERE kind = 'repeat' AND EXISTS (
    SELECT 1 FROM sittings s
    WHERE s.id = set_aside.id AND s.digest = set_aside.digest AND s.started < $1);
DELETE FROM answers WHERE sitting_id IN (SELECT id FROM sittings WHERE started < $1);
DELETE FROM sitting_sections WHERE sitting_id IN (SELECT id FROM sittings WHERE started < $1);
DELETE FROM integrity_notes WHERE sitting_id IN (SELECT id FROM sittings WHERE started < $1);
DELETE FROM sitting_starts WHERE started < $1;
DELETE FROM sittings WHERE started < $1;
