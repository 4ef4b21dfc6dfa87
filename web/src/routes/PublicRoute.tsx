import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import Sign from '../pages/Sign';
import Dashboard from '../pages/Dashboard';

export default function PublicRoute() {
  return (
    <BrowserRouter>
      <Routes>
        <Route path="/sign" element={<Sign />} />
        <Route path="/dashboard" element={<Dashboard />} />
        <Route path="*" element={<Navigate to="/sign" replace />} />
      </Routes>
    </BrowserRouter>
  );
}
