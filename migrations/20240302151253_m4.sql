ALTER TABLE premade_prescriptions DROP COLUMN "order";
