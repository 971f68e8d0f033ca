-- The number of visits and the sum of their prices per day (the first ten characters of the
-- visit's datetime), so that the finance sums of a long range add up days instead of reading
-- every visit. A datetime that does not begin with a date is counted under the day '': while
-- that row counts any visit, readers sum the visits themselves. The triggers keep the totals
-- equal to the visits through every insert, delete (a patient's deletion cascades to its visits)
-- and change of datetime or price.
CREATE TABLE visit_day_totals (
    day TEXT NOT NULL PRIMARY KEY,
    visits INTEGER NOT NULL,
    amount INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO visit_day_totals (day, visits, amount)
SELECT CASE WHEN typeof(datetime) = 'text' AND datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
       THEN substr(datetime, 1, 10) ELSE '' END AS day, COUNT(*), COALESCE(SUM(price), 0)
FROM visits GROUP BY 1;

CREATE TRIGGER visits_day_totals_insert AFTER INSERT ON visits BEGIN
    INSERT INTO visit_day_totals (day, visits, amount)
    VALUES (CASE WHEN typeof(new.datetime) = 'text' AND new.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
            THEN substr(new.datetime, 1, 10) ELSE '' END, 1, new.price)
    ON CONFLICT (day) DO UPDATE SET visits = visits + 1, amount = amount + excluded.amount;
END;

CREATE TRIGGER visits_day_totals_delete AFTER DELETE ON visits BEGIN
    UPDATE visit_day_totals SET visits = visits - 1, amount = amount - old.price
    WHERE day = CASE WHEN typeof(old.datetime) = 'text' AND old.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(old.datetime, 1, 10) ELSE '' END;
END;

CREATE TRIGGER visits_day_totals_update AFTER UPDATE OF datetime, price ON visits BEGIN
    UPDATE visit_day_totals SET visits = visits - 1, amount = amount - old.price
    WHERE day = CASE WHEN typeof(old.datetime) = 'text' AND old.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(old.datetime, 1, 10) ELSE '' END;
    INSERT INTO visit_day_totals (day, visits, amount)
    VALUES (CASE WHEN typeof(new.datetime) = 'text' AND new.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
            THEN substr(new.datetime, 1, 10) ELSE '' END, 1, new.price)
    ON CONFLICT (day) DO UPDATE SET visits = visits + 1, amount = amount + excluded.amount;
END;
