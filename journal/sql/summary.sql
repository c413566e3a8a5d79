-- What the teacher's window sums up over the filter's sittings ({where}: sittings.sql's
-- filter.* conditions on the sittings s).

-- name: summary.sittings
-- Oldest first: one pass gives the counts and each pupil's last and best mark.
SELECT s.class_name, s.pupil, s.started, s.mark, s.percent FROM sittings s {where}
ORDER BY s.started

-- name: summary.most_missed
-- By the share answered wrong, falling: a question every pupil missed comes before one half of
-- them did, however few were asked it; then by how many missed it.
SELECT a.question, COUNT(*), SUM(1 - a.correct) AS wrong
FROM answers a JOIN sittings s ON s.id = a.sitting_id {where}
GROUP BY a.question HAVING SUM(1 - a.correct) > 0
ORDER BY 1.0 * SUM(1 - a.correct) / COUNT(*) DESC, wrong DESC, a.question LIMIT 10

-- name: summary.progress
SELECT s.started, s.percent, s.mark FROM sittings s {where} ORDER BY s.started
